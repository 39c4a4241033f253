// Second pass of Equalize: count every selected pixel's R (or L), G and B
// values. Invocation t of the one group takes the t-th run of consecutive pixels;
// the counts are atomic adds, exact in any order. With a mask (header word 3 set)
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

@compute @workgroup_size(256)
fn main(@builtin(local_invocation_index) t: u32) {
    let total = params.width * params.height;
    let per = (total + 255u) / 256u;
    let start = t * per;
    let end = min(start + per, total);
    for (var i = start; i < end; i = i + 1u) {
        if (params.has_mask != 0u && texel_byte(mask[i], 0u) == 0u) {
            continue;
        }
        let p = image[i];
        atomicAdd(&histogram[texel_byte(p, 0u)], 1u);
        if (mode_has_gb(params.mode)) {
            atomicAdd(&histogram[256u + texel_byte(p, 1u)], 1u);
            atomicAdd(&histogram[512u + texel_byte(p, 2u)], 1u);
        }
    }
}
