// Our own declarations of the part of the WebGPU C interface the GPU layer uses,
// pinned to the library the pinned Python package ships (wgpu-native 29.0.1.1).
// Only what is called is declared: opaque object handles, the descriptor structs
// in their exact field order, the enum values and flag bits we pass or read.
// tests/vellum/compute/gpu/webgpu_c_test.cpp checks sizes, offsets and values
// against the library's own headers when they are installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::gpu::wgc {

// Opaque handles.
using Instance = struct InstanceImpl*;
using Adapter = struct AdapterImpl*;
using Device = struct DeviceImpl*;
using Queue = struct QueueImpl*;
using Buffer = struct BufferImpl*;
using ShaderModule = struct ShaderModuleImpl*;
using BindGroupLayout = struct BindGroupLayoutImpl*;
using PipelineLayout = struct PipelineLayoutImpl*;
using ComputePipeline = struct ComputePipelineImpl*;
using BindGroup = struct BindGroupImpl*;
using CommandEncoder = struct CommandEncoderImpl*;
using CommandBuffer = struct CommandBufferImpl*;
using ComputePassEncoder = struct ComputePassEncoderImpl*;

using Bool = std::uint32_t;
using Flags = std::uint64_t;

// Enum values (32-bit in the interface).
enum : std::uint32_t {
    // The values must equal the library's own, because they are written straight into the uint32
    // fields below. The same number recurs across groups (0x1 is a discrete GPU, no error, and
    // every success status), so a value means something only in the field it is written to.
    STYPE_SHADER_SOURCE_WGSL = 0x00000002,
    ADAPTER_TYPE_DISCRETE_GPU = 0x00000001,
    ADAPTER_TYPE_INTEGRATED_GPU = 0x00000002,
    ADAPTER_TYPE_CPU = 0x00000003,
    ADAPTER_TYPE_UNKNOWN = 0x00000004,
    BACKEND_TYPE_VULKAN = 0x00000006,
    BUFFER_BINDING_UNIFORM = 0x00000002,
    BUFFER_BINDING_STORAGE = 0x00000003,
    BUFFER_BINDING_READ_ONLY_STORAGE = 0x00000004,
    CALLBACK_MODE_ALLOW_PROCESS_EVENTS = 0x00000002,
    CALLBACK_MODE_ALLOW_SPONTANEOUS = 0x00000003,
    DEVICE_LOST_UNKNOWN = 0x00000001,
    DEVICE_LOST_DESTROYED = 0x00000002,
    DEVICE_LOST_CALLBACK_CANCELLED = 0x00000003,
    DEVICE_LOST_FAILED_CREATION = 0x00000004,
    ERROR_TYPE_NO_ERROR = 0x00000001,
    ERROR_TYPE_VALIDATION = 0x00000002,
    ERROR_TYPE_OUT_OF_MEMORY = 0x00000003,
    ERROR_FILTER_VALIDATION = 0x00000001,
    MAP_ASYNC_SUCCESS = 0x00000001,
    POP_ERROR_SCOPE_SUCCESS = 0x00000001,
    REQUEST_DEVICE_SUCCESS = 0x00000001,
    STATUS_SUCCESS = 0x00000001,
};

// Flag bits (64-bit in the interface).
inline constexpr Flags BUFFER_USAGE_MAP_READ = 0x01;
// Usage and mode flags are OR-ed bit masks. A storage buffer that is later copied out is STORAGE |
// COPY_SRC = 0x84, and a readback buffer is MAP_READ | COPY_DST = 0x09.
inline constexpr Flags BUFFER_USAGE_COPY_SRC = 0x04;
inline constexpr Flags BUFFER_USAGE_COPY_DST = 0x08;
inline constexpr Flags BUFFER_USAGE_UNIFORM = 0x40;
inline constexpr Flags BUFFER_USAGE_STORAGE = 0x80;
inline constexpr Flags SHADER_STAGE_COMPUTE = 0x04;
inline constexpr Flags MAP_MODE_READ = 0x01;
// This is a bit in the 64-bit backend mask passed in InstanceEnumerateAdapterOptions::backends. It
// differs from BACKEND_TYPE_VULKAN, the enumerated value 6 read from AdapterInfo::backend_type,
// and the two are not interchangeable.
inline constexpr Flags INSTANCE_BACKEND_VULKAN = 1u << 0;
// All ones in 64 bits is the WebGPU size meaning "from the offset to the end of the buffer".
inline constexpr std::uint64_t WHOLE_SIZE = UINT64_MAX;

// Text crosses the interface as a pointer and a byte length, so it need not be nul-terminated when
// the length is given.
struct StringView {
    const char* data;
    std::size_t length;
};

// Extension header. s_type names the struct it heads. Because ShaderSourceWgsl has its chain as
// its first member, a pointer to that member is also a pointer to the whole struct, and that is
// the pointer that goes into a descriptor's next_in_chain.
struct ChainedStruct {
    ChainedStruct* next;
    std::uint32_t s_type;
};

// Handle returned by the asynchronous calls that take one of the callback infos below.
struct Future {
    std::uint64_t id;
};

using BufferMapCallback = void (*)(std::uint32_t status, StringView message, void* u1, void* u2);
using DeviceLostCallback = void (*)(const Device* device, std::uint32_t reason, StringView message, void* u1,
                                    void* u2);
using PopErrorScopeCallback = void (*)(std::uint32_t status, std::uint32_t type, StringView message, void* u1,
                                       void* u2);
using QueueWorkDoneCallback = void (*)(std::uint32_t status, StringView message, void* u1, void* u2);
using RequestDeviceCallback = void (*)(std::uint32_t status, Device device, StringView message, void* u1,
                                       void* u2);
using UncapturedErrorCallback = void (*)(const Device* device, std::uint32_t type, StringView message, void* u1,
                                         void* u2);

// In all five callback infos with a mode field, the mode takes one of the CALLBACK_MODE_* values.
// ALLOW_PROCESS_EVENTS lets the callback run only while events are being processed;
// ALLOW_SPONTANEOUS lets it run at any time. userdata1 and userdata2 come back unchanged as u1 and
// u2.
struct BufferMapCallbackInfo {
    ChainedStruct* next_in_chain;
    std::uint32_t mode;
    BufferMapCallback callback;
    void* userdata1;
    void* userdata2;
};

struct DeviceLostCallbackInfo {
    ChainedStruct* next_in_chain;
    std::uint32_t mode;
    DeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
};

struct PopErrorScopeCallbackInfo {
    ChainedStruct* next_in_chain;
    std::uint32_t mode;
    PopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
};

struct QueueWorkDoneCallbackInfo {
    ChainedStruct* next_in_chain;
    std::uint32_t mode;
    QueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
};

struct RequestDeviceCallbackInfo {
    ChainedStruct* next_in_chain;
    std::uint32_t mode;
    RequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
};

// Unlike the five other callback infos, this one has no mode field, so its callback pointer sits
// directly after next_in_chain and it cannot be filled in the same shape.
struct UncapturedErrorCallbackInfo {
    ChainedStruct* next_in_chain;
    UncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
};

// Filled in by the library. backend_type and adapter_type are read against the BACKEND_TYPE_* and
// ADAPTER_TYPE_* values above.
struct AdapterInfo {
    ChainedStruct* next_in_chain;
    StringView vendor;
    StringView architecture;
    StringView device;
    StringView description;
    std::uint32_t backend_type;
    std::uint32_t adapter_type;
    std::uint32_t vendor_id;
    std::uint32_t device_id;
    std::uint32_t subgroup_min_size;
    std::uint32_t subgroup_max_size;
};

struct InstanceEnumerateAdapterOptions {
    const ChainedStruct* next_in_chain;
    Flags backends;
};

// Order and width both matter here. The 64-bit members force alignment padding, so one field out
// of place shifts every later offset. min_uniform_buffer_offset_alignment is the limit the
// 256-byte parameter block spacing relies on.
struct Limits {
    ChainedStruct* next_in_chain;
    std::uint32_t max_texture_dimension_1d;
    std::uint32_t max_texture_dimension_2d;
    std::uint32_t max_texture_dimension_3d;
    std::uint32_t max_texture_array_layers;
    std::uint32_t max_bind_groups;
    std::uint32_t max_bind_groups_plus_vertex_buffers;
    std::uint32_t max_bindings_per_bind_group;
    std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout;
    std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout;
    std::uint32_t max_sampled_textures_per_shader_stage;
    std::uint32_t max_samplers_per_shader_stage;
    std::uint32_t max_storage_buffers_per_shader_stage;
    std::uint32_t max_storage_textures_per_shader_stage;
    std::uint32_t max_uniform_buffers_per_shader_stage;
    std::uint64_t max_uniform_buffer_binding_size;
    std::uint64_t max_storage_buffer_binding_size;
    std::uint32_t min_uniform_buffer_offset_alignment;
    std::uint32_t min_storage_buffer_offset_alignment;
    std::uint32_t max_vertex_buffers;
    std::uint64_t max_buffer_size;
    std::uint32_t max_vertex_attributes;
    std::uint32_t max_vertex_buffer_array_stride;
    std::uint32_t max_inter_stage_shader_variables;
    std::uint32_t max_color_attachments;
    std::uint32_t max_color_attachment_bytes_per_sample;
    std::uint32_t max_compute_workgroup_storage_size;
    std::uint32_t max_compute_invocations_per_workgroup;
    std::uint32_t max_compute_workgroup_size_x;
    std::uint32_t max_compute_workgroup_size_y;
    std::uint32_t max_compute_workgroup_size_z;
    std::uint32_t max_compute_workgroups_per_dimension;
    std::uint32_t max_immediate_size;
};

struct QueueDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
};

// The queue descriptor and both callback infos are embedded by value, so their exact sizes are
// part of this struct's layout.
struct DeviceDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    std::size_t required_feature_count;
    const std::uint32_t* required_features;
    const Limits* required_limits;
    QueueDescriptor default_queue;
    DeviceLostCallbackInfo device_lost_callback_info;
    UncapturedErrorCallbackInfo uncaptured_error_callback_info;
};

// usage is an OR of BUFFER_USAGE_* bits. mapped_at_creation is the 32-bit Bool, 0 or 1.
struct BufferDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    Flags usage;
    std::uint64_t size;
    Bool mapped_at_creation;
};

// Linked from ShaderModuleDescriptor::next_in_chain, with chain.s_type set to
// STYPE_SHADER_SOURCE_WGSL; code holds the WGSL text.
struct ShaderSourceWgsl {
    ChainedStruct chain;
    StringView code;
};

struct ShaderModuleDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
};

// type takes one of the BUFFER_BINDING_* values. In WebGPU, a min_binding_size of 0 means no
// minimum is checked when the layout is created.
struct BufferBindingLayout {
    ChainedStruct* next_in_chain;
    std::uint32_t type;
    Bool has_dynamic_offset;
    std::uint64_t min_binding_size;
};

struct SamplerBindingLayout {
    ChainedStruct* next_in_chain;
    std::uint32_t type;
};

struct TextureBindingLayout {
    ChainedStruct* next_in_chain;
    std::uint32_t sample_type;
    std::uint32_t view_dimension;
    Bool multisampled;
};

struct StorageTextureBindingLayout {
    ChainedStruct* next_in_chain;
    std::uint32_t access;
    std::uint32_t format;
    std::uint32_t view_dimension;
};

// visibility takes SHADER_STAGE_COMPUTE. All four sub-layouts are always present in memory, so the
// struct must be declared whole even though only the buffer member is set from the values above.
struct BindGroupLayoutEntry {
    ChainedStruct* next_in_chain;
    std::uint32_t binding;
    Flags visibility;
    std::uint32_t binding_array_size;
    BufferBindingLayout buffer;
    SamplerBindingLayout sampler;
    TextureBindingLayout texture;
    StorageTextureBindingLayout storage_texture;
};

struct BindGroupLayoutDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    std::size_t entry_count;
    const BindGroupLayoutEntry* entries;
};

// The count and the pointer describe one array of layouts. immediate_size sits after them and is
// part of the layout as well.
struct PipelineLayoutDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    std::size_t bind_group_layout_count;
    const BindGroupLayout* bind_group_layouts;
    std::uint32_t immediate_size;
};

// entry_point names the shader function to run. constant_count and constants describe
// pipeline-overridable constants as a count plus an untyped pointer.
struct ComputeState {
    ChainedStruct* next_in_chain;
    ShaderModule module;
    StringView entry_point;
    std::size_t constant_count;
    const void* constants;
};

struct ComputePipelineDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    PipelineLayout layout;
    ComputeState compute;
};

// offset and size select a byte range of buffer, and size may be WHOLE_SIZE. sampler and
// texture_view are untyped because no sampler or texture handle type is declared here.
struct BindGroupEntry {
    ChainedStruct* next_in_chain;
    std::uint32_t binding;
    Buffer buffer;
    std::uint64_t offset;
    std::uint64_t size;
    void* sampler;
    void* texture_view;
};

struct BindGroupDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    BindGroupLayout layout;
    std::size_t entry_count;
    const BindGroupEntry* entries;
};

struct CommandEncoderDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
};

// timestamp_writes is an untyped pointer because no timestamp struct is declared here.
struct ComputePassDescriptor {
    ChainedStruct* next_in_chain;
    StringView label;
    const void* timestamp_writes;
};

// The packed version number the library reports (major.minor.patch.build, a byte each).
inline constexpr std::uint32_t PINNED_VERSION = 0x1d000101;  // 29.0.1.1

}  // namespace vellum::compute::gpu::wgc
