// First pass of a histogram op: zero the 1,024 histogram slots (256 per band for
// R or L, G and B; the last 256 are never counted). One group of 256 invocations.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> image: array<u32>;
@group(0) @binding(1) var<storage, read_write> histogram: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(256)
fn main(@builtin(local_invocation_index) t: u32) {
    histogram[t] = 0u;
    histogram[t + 256u] = 0u;
    histogram[t + 512u] = 0u;
    histogram[t + 768u] = 0u;
}
