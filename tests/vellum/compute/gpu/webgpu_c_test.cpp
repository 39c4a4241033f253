// Our declarations of the WebGPU C interface against the installed library's own
// headers: sizes, field offsets, enum values and flag bits must agree, or a call
// would pass the library a struct it reads differently.
#include <gtest/gtest.h>

#include <cstddef>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/gpu/webgpu_c.hpp"

#ifdef VELLUM_HAVE_WGPU_HEADERS
#include <webgpu.h>
#include <wgpu.h>

namespace {

namespace w = vellum::compute::gpu::wgc;

#define SAME_SIZE(ours, theirs) static_assert(sizeof(w::ours) == sizeof(theirs), #ours " size")
#define SAME_OFFSET(ours, of, theirs, tf) \
    static_assert(offsetof(w::ours, of) == offsetof(theirs, tf), #ours "." #of " offset")
#define SAME_VALUE(ours, theirs) static_assert(static_cast<std::uint64_t>(w::ours) == static_cast<std::uint64_t>(theirs), #ours)

SAME_SIZE(StringView, WGPUStringView);
SAME_SIZE(ChainedStruct, WGPUChainedStruct);
SAME_SIZE(Future, WGPUFuture);
SAME_SIZE(BufferMapCallbackInfo, WGPUBufferMapCallbackInfo);
SAME_OFFSET(BufferMapCallbackInfo, callback, WGPUBufferMapCallbackInfo, callback);
SAME_SIZE(DeviceLostCallbackInfo, WGPUDeviceLostCallbackInfo);
SAME_OFFSET(DeviceLostCallbackInfo, userdata1, WGPUDeviceLostCallbackInfo, userdata1);
SAME_SIZE(PopErrorScopeCallbackInfo, WGPUPopErrorScopeCallbackInfo);
SAME_SIZE(QueueWorkDoneCallbackInfo, WGPUQueueWorkDoneCallbackInfo);
SAME_OFFSET(QueueWorkDoneCallbackInfo, userdata1, WGPUQueueWorkDoneCallbackInfo, userdata1);
SAME_SIZE(RequestDeviceCallbackInfo, WGPURequestDeviceCallbackInfo);
SAME_SIZE(UncapturedErrorCallbackInfo, WGPUUncapturedErrorCallbackInfo);
SAME_OFFSET(UncapturedErrorCallbackInfo, userdata1, WGPUUncapturedErrorCallbackInfo, userdata1);
SAME_SIZE(AdapterInfo, WGPUAdapterInfo);
SAME_OFFSET(AdapterInfo, backend_type, WGPUAdapterInfo, backendType);
SAME_OFFSET(AdapterInfo, adapter_type, WGPUAdapterInfo, adapterType);
SAME_OFFSET(AdapterInfo, device_id, WGPUAdapterInfo, deviceID);
SAME_SIZE(InstanceEnumerateAdapterOptions, WGPUInstanceEnumerateAdapterOptions);
SAME_OFFSET(InstanceEnumerateAdapterOptions, backends, WGPUInstanceEnumerateAdapterOptions, backends);
SAME_SIZE(Limits, WGPULimits);
SAME_OFFSET(Limits, max_storage_buffer_binding_size, WGPULimits, maxStorageBufferBindingSize);
SAME_OFFSET(Limits, min_uniform_buffer_offset_alignment, WGPULimits, minUniformBufferOffsetAlignment);
SAME_OFFSET(Limits, max_buffer_size, WGPULimits, maxBufferSize);
SAME_OFFSET(Limits, max_compute_workgroups_per_dimension, WGPULimits, maxComputeWorkgroupsPerDimension);
SAME_SIZE(QueueDescriptor, WGPUQueueDescriptor);
SAME_SIZE(DeviceDescriptor, WGPUDeviceDescriptor);
SAME_OFFSET(DeviceDescriptor, required_limits, WGPUDeviceDescriptor, requiredLimits);
SAME_OFFSET(DeviceDescriptor, device_lost_callback_info, WGPUDeviceDescriptor, deviceLostCallbackInfo);
SAME_OFFSET(DeviceDescriptor, uncaptured_error_callback_info, WGPUDeviceDescriptor, uncapturedErrorCallbackInfo);
SAME_SIZE(BufferDescriptor, WGPUBufferDescriptor);
SAME_OFFSET(BufferDescriptor, usage, WGPUBufferDescriptor, usage);
SAME_OFFSET(BufferDescriptor, size, WGPUBufferDescriptor, size);
SAME_OFFSET(BufferDescriptor, mapped_at_creation, WGPUBufferDescriptor, mappedAtCreation);
SAME_SIZE(ShaderSourceWgsl, WGPUShaderSourceWGSL);
SAME_OFFSET(ShaderSourceWgsl, code, WGPUShaderSourceWGSL, code);
SAME_SIZE(ShaderModuleDescriptor, WGPUShaderModuleDescriptor);
SAME_SIZE(BufferBindingLayout, WGPUBufferBindingLayout);
SAME_SIZE(SamplerBindingLayout, WGPUSamplerBindingLayout);
SAME_SIZE(TextureBindingLayout, WGPUTextureBindingLayout);
SAME_SIZE(StorageTextureBindingLayout, WGPUStorageTextureBindingLayout);
SAME_SIZE(BindGroupLayoutEntry, WGPUBindGroupLayoutEntry);
SAME_OFFSET(BindGroupLayoutEntry, visibility, WGPUBindGroupLayoutEntry, visibility);
SAME_OFFSET(BindGroupLayoutEntry, buffer, WGPUBindGroupLayoutEntry, buffer);
SAME_OFFSET(BindGroupLayoutEntry, storage_texture, WGPUBindGroupLayoutEntry, storageTexture);
SAME_SIZE(BindGroupLayoutDescriptor, WGPUBindGroupLayoutDescriptor);
SAME_SIZE(PipelineLayoutDescriptor, WGPUPipelineLayoutDescriptor);
SAME_OFFSET(PipelineLayoutDescriptor, immediate_size, WGPUPipelineLayoutDescriptor, immediateSize);
SAME_SIZE(ComputeState, WGPUComputeState);
SAME_OFFSET(ComputeState, entry_point, WGPUComputeState, entryPoint);
SAME_SIZE(ComputePipelineDescriptor, WGPUComputePipelineDescriptor);
SAME_OFFSET(ComputePipelineDescriptor, compute, WGPUComputePipelineDescriptor, compute);
SAME_SIZE(BindGroupEntry, WGPUBindGroupEntry);
SAME_OFFSET(BindGroupEntry, size, WGPUBindGroupEntry, size);
SAME_SIZE(BindGroupDescriptor, WGPUBindGroupDescriptor);
SAME_SIZE(CommandEncoderDescriptor, WGPUCommandEncoderDescriptor);
SAME_SIZE(ComputePassDescriptor, WGPUComputePassDescriptor);

SAME_VALUE(STYPE_SHADER_SOURCE_WGSL, WGPUSType_ShaderSourceWGSL);
SAME_VALUE(ADAPTER_TYPE_DISCRETE_GPU, WGPUAdapterType_DiscreteGPU);
SAME_VALUE(ADAPTER_TYPE_INTEGRATED_GPU, WGPUAdapterType_IntegratedGPU);
SAME_VALUE(ADAPTER_TYPE_CPU, WGPUAdapterType_CPU);
SAME_VALUE(ADAPTER_TYPE_UNKNOWN, WGPUAdapterType_Unknown);
SAME_VALUE(BACKEND_TYPE_VULKAN, WGPUBackendType_Vulkan);
SAME_VALUE(BUFFER_BINDING_UNIFORM, WGPUBufferBindingType_Uniform);
SAME_VALUE(BUFFER_BINDING_STORAGE, WGPUBufferBindingType_Storage);
SAME_VALUE(BUFFER_BINDING_READ_ONLY_STORAGE, WGPUBufferBindingType_ReadOnlyStorage);
SAME_VALUE(CALLBACK_MODE_ALLOW_PROCESS_EVENTS, WGPUCallbackMode_AllowProcessEvents);
SAME_VALUE(CALLBACK_MODE_ALLOW_SPONTANEOUS, WGPUCallbackMode_AllowSpontaneous);
SAME_VALUE(DEVICE_LOST_UNKNOWN, WGPUDeviceLostReason_Unknown);
SAME_VALUE(DEVICE_LOST_DESTROYED, WGPUDeviceLostReason_Destroyed);
SAME_VALUE(DEVICE_LOST_CALLBACK_CANCELLED, WGPUDeviceLostReason_CallbackCancelled);
SAME_VALUE(DEVICE_LOST_FAILED_CREATION, WGPUDeviceLostReason_FailedCreation);
SAME_VALUE(ERROR_TYPE_NO_ERROR, WGPUErrorType_NoError);
SAME_VALUE(ERROR_TYPE_VALIDATION, WGPUErrorType_Validation);
SAME_VALUE(ERROR_TYPE_OUT_OF_MEMORY, WGPUErrorType_OutOfMemory);
SAME_VALUE(ERROR_FILTER_VALIDATION, WGPUErrorFilter_Validation);
SAME_VALUE(MAP_ASYNC_SUCCESS, WGPUMapAsyncStatus_Success);
SAME_VALUE(POP_ERROR_SCOPE_SUCCESS, WGPUPopErrorScopeStatus_Success);
SAME_VALUE(REQUEST_DEVICE_SUCCESS, WGPURequestDeviceStatus_Success);
SAME_VALUE(STATUS_SUCCESS, WGPUStatus_Success);
SAME_VALUE(BUFFER_USAGE_MAP_READ, WGPUBufferUsage_MapRead);
SAME_VALUE(BUFFER_USAGE_COPY_SRC, WGPUBufferUsage_CopySrc);
SAME_VALUE(BUFFER_USAGE_COPY_DST, WGPUBufferUsage_CopyDst);
SAME_VALUE(BUFFER_USAGE_UNIFORM, WGPUBufferUsage_Uniform);
SAME_VALUE(BUFFER_USAGE_STORAGE, WGPUBufferUsage_Storage);
SAME_VALUE(SHADER_STAGE_COMPUTE, WGPUShaderStage_Compute);
SAME_VALUE(MAP_MODE_READ, WGPUMapMode_Read);
SAME_VALUE(INSTANCE_BACKEND_VULKAN, WGPUInstanceBackend_Vulkan);
SAME_VALUE(WHOLE_SIZE, WGPU_WHOLE_SIZE);


}  // namespace

TEST(WebGpuDeclarations, MatchTheInstalledHeaders) {
    // The checks are static_asserts above; this test only marks that they ran.
    EXPECT_EQ(sizeof(w::BindGroupLayoutEntry), sizeof(WGPUBindGroupLayoutEntry));
}
#else
TEST(WebGpuDeclarations, MatchTheInstalledHeaders) {
    FAIL() << "the wgpu package's headers were not found when the build was configured";
}
#endif

TEST(WebGpuDeclarations, VersionText) {
    EXPECT_EQ(vellum::compute::gpu::version_text(vellum::compute::gpu::wgc::PINNED_VERSION), "29.0.1.1");
}
