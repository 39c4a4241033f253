// Second pass of Autocontrast: count every selected pixel's R (or L), G and B
// values. Invocation t takes the t-th run of PIXELS_PER_INVOCATION consecutive
// pixels (the host dispatches enough groups of 256 to cover the image); the
// counts go to the group's own histogram first and are added to the shared one
// at the end; all are atomic adds, exact in any order. With a mask (header word 3 set)
// a pixel whose mask byte is 0 is not counted. Alpha is never counted.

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

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) t: u32) {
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
