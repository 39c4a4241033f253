// The WebGPU library: where it is, loading it once with dlopen (never closed), and
// the table of its C entry points. Every pointer is looked up and checked when the
// library loads; a missing one, a library that does not load, or another version
// than the pinned one fails the load with one error text, kept for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vellum/compute/gpu/webgpu_c.hpp"

namespace vellum::compute::gpu {

// name, return type, parameter list
#define VELLUM_WGPU_ENTRY_POINTS(X)                                                                              \
    X(wgpuGetVersion, std::uint32_t, (void))                                                                    \
    X(wgpuCreateInstance, wgc::Instance, (const void*))                                                         \
    X(wgpuInstanceEnumerateAdapters, std::size_t,                                                               \
      (wgc::Instance, const wgc::InstanceEnumerateAdapterOptions*, wgc::Adapter*))                               \
    X(wgpuInstanceProcessEvents, void, (wgc::Instance))                                                         \
    X(wgpuInstanceRelease, void, (wgc::Instance))                                                               \
    X(wgpuAdapterGetInfo, std::uint32_t, (wgc::Adapter, wgc::AdapterInfo*))                                     \
    X(wgpuAdapterInfoFreeMembers, void, (wgc::AdapterInfo))                                                     \
    X(wgpuAdapterRequestDevice, wgc::Future,                                                                    \
      (wgc::Adapter, const wgc::DeviceDescriptor*, wgc::RequestDeviceCallbackInfo))                              \
    X(wgpuAdapterRelease, void, (wgc::Adapter))                                                                 \
    X(wgpuDeviceGetQueue, wgc::Queue, (wgc::Device))                                                            \
    X(wgpuDeviceGetLimits, std::uint32_t, (wgc::Device, wgc::Limits*))                                          \
    X(wgpuDeviceCreateBuffer, wgc::Buffer, (wgc::Device, const wgc::BufferDescriptor*))                          \
    X(wgpuDeviceCreateShaderModule, wgc::ShaderModule, (wgc::Device, const wgc::ShaderModuleDescriptor*))        \
    X(wgpuDeviceCreateBindGroupLayout, wgc::BindGroupLayout,                                                    \
      (wgc::Device, const wgc::BindGroupLayoutDescriptor*))                                                      \
    X(wgpuDeviceCreatePipelineLayout, wgc::PipelineLayout, (wgc::Device, const wgc::PipelineLayoutDescriptor*))  \
    X(wgpuDeviceCreateComputePipeline, wgc::ComputePipeline,                                                    \
      (wgc::Device, const wgc::ComputePipelineDescriptor*))                                                      \
    X(wgpuDeviceCreateBindGroup, wgc::BindGroup, (wgc::Device, const wgc::BindGroupDescriptor*))                 \
    X(wgpuDeviceCreateCommandEncoder, wgc::CommandEncoder, (wgc::Device, const wgc::CommandEncoderDescriptor*))  \
    X(wgpuDevicePushErrorScope, void, (wgc::Device, std::uint32_t))                                             \
    X(wgpuDevicePopErrorScope, wgc::Future, (wgc::Device, wgc::PopErrorScopeCallbackInfo))                      \
    X(wgpuDevicePoll, wgc::Bool, (wgc::Device, wgc::Bool, const std::uint64_t*))                                \
    X(wgpuDeviceDestroy, void, (wgc::Device))                                                                   \
    X(wgpuDeviceRelease, void, (wgc::Device))                                                                   \
    X(wgpuQueueWriteBuffer, void, (wgc::Queue, wgc::Buffer, std::uint64_t, const void*, std::size_t))           \
    X(wgpuQueueSubmit, void, (wgc::Queue, std::size_t, const wgc::CommandBuffer*))                              \
    X(wgpuQueueOnSubmittedWorkDone, wgc::Future, (wgc::Queue, wgc::QueueWorkDoneCallbackInfo))                 \
    X(wgpuQueueRelease, void, (wgc::Queue))                                                                     \
    X(wgpuBufferMapAsync, wgc::Future,                                                                          \
      (wgc::Buffer, wgc::Flags, std::size_t, std::size_t, wgc::BufferMapCallbackInfo))                           \
    X(wgpuBufferGetConstMappedRange, const void*, (wgc::Buffer, std::size_t, std::size_t))                      \
    X(wgpuBufferUnmap, void, (wgc::Buffer))                                                                     \
    X(wgpuBufferRelease, void, (wgc::Buffer))                                                                   \
    X(wgpuShaderModuleRelease, void, (wgc::ShaderModule))                                                       \
    X(wgpuBindGroupLayoutRelease, void, (wgc::BindGroupLayout))                                                 \
    X(wgpuPipelineLayoutRelease, void, (wgc::PipelineLayout))                                                   \
    X(wgpuComputePipelineRelease, void, (wgc::ComputePipeline))                                                 \
    X(wgpuBindGroupRelease, void, (wgc::BindGroup))                                                             \
    X(wgpuCommandEncoderBeginComputePass, wgc::ComputePassEncoder,                                              \
      (wgc::CommandEncoder, const wgc::ComputePassDescriptor*))                                                  \
    X(wgpuCommandEncoderCopyBufferToBuffer, void,                                                               \
      (wgc::CommandEncoder, wgc::Buffer, std::uint64_t, wgc::Buffer, std::uint64_t, std::uint64_t))              \
    X(wgpuCommandEncoderFinish, wgc::CommandBuffer, (wgc::CommandEncoder, const void*))                         \
    X(wgpuCommandEncoderRelease, void, (wgc::CommandEncoder))                                                   \
    X(wgpuComputePassEncoderSetPipeline, void, (wgc::ComputePassEncoder, wgc::ComputePipeline))                 \
    X(wgpuComputePassEncoderSetBindGroup, void,                                                                 \
      (wgc::ComputePassEncoder, std::uint32_t, wgc::BindGroup, std::size_t, const std::uint32_t*))               \
    X(wgpuComputePassEncoderDispatchWorkgroups, void,                                                           \
      (wgc::ComputePassEncoder, std::uint32_t, std::uint32_t, std::uint32_t))                                    \
    X(wgpuComputePassEncoderEnd, void, (wgc::ComputePassEncoder))                                               \
    X(wgpuComputePassEncoderRelease, void, (wgc::ComputePassEncoder))                                           \
    X(wgpuCommandBufferRelease, void, (wgc::CommandBuffer))

struct Api {
#define VELLUM_WGPU_FIELD(name, ret, params) ret(*name) params = nullptr;
    VELLUM_WGPU_ENTRY_POINTS(VELLUM_WGPU_FIELD)
#undef VELLUM_WGPU_FIELD
};

// The library file inside the installed Python package's directory.
#ifdef __APPLE__
inline constexpr std::string_view LIBRARY_FILE = "resources/libwgpu_native-release.dylib";
#else
inline constexpr std::string_view LIBRARY_FILE = "resources/libwgpu_native-release.so";
#endif

// Records the package directory (the host module does this at start-up; no
// environment variable is read). An empty text means the package was not found.
void set_package_dir(std::string dir);
// The recorded library path, or empty.
std::string library_path();

// The loaded table, or the reason it could not be loaded ("no WebGPU package
// found", the loader's text, "missing entry point {name}", "library version
// {v}, expected 29.0.1.1"). Loaded on the first call only.
std::expected<const Api*, std::string> api();

// "29.0.1.1" for the packed version word.
std::string version_text(std::uint32_t packed);

}  // namespace vellum::compute::gpu
