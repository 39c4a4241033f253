// The tone histograms' counting pass (autocontrast and equalize count alike):
// bindings, parameters and the per-invocation work; the shader's entry point
// runs count_pixels in groups of 256.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    has_mask: u32,
}

@group(0) @binding(0) var<storage, read> image: array<u32>;
@group(0) @binding(1) var<storage, read> mask: array<u32>;
@group(0) @binding(2) var<storage, read_write> histogram: array<atomic<u32>>;
@group(0) @binding(3) var<uniform> params: Params;

const PIXELS_PER_INVOCATION: u32 = 64u;

var<workgroup> local_counts: array<atomic<u32>, 768>;

// The work of invocation `t` of its group, global invocation `gid`.
fn count_pixels(gid: vec3<u32>, t: u32) {
    atomicStore(&local_counts[t], 0u);
    atomicStore(&local_counts[t + 256u], 0u);
    atomicStore(&local_counts[t + 512u], 0u);
    workgroupBarrier();
    let total = params.width * params.height;
    let start = gid.x * PIXELS_PER_INVOCATION;
    let end = min(start + PIXELS_PER_INVOCATION, total);
    for (var i = start; i < end; i = i + 1u) {
        if (params.has_mask != 0u && texel_byte(mask[i], 0u) == 0u) {
            continue;
        }
        let p = image[i];
        atomicAdd(&local_counts[texel_byte(p, 0u)], 1u);
        if (mode_has_gb(params.mode)) {
            atomicAdd(&local_counts[256u + texel_byte(p, 1u)], 1u);
            atomicAdd(&local_counts[512u + texel_byte(p, 2u)], 1u);
        }
    }
    workgroupBarrier();
    for (var k = t; k < 768u; k = k + 256u) {
        let c = atomicLoad(&local_counts[k]);
        if (c != 0u) {
            atomicAdd(&histogram[k], c);
        }
    }
}
