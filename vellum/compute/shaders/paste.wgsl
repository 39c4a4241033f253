// Paste: the pasted image (its texels bound at 3, src_w x src_h) placed with its
// top-left corner at the signed position (paste_x, paste_y) of the image the op
// runs on. Positions are worked out without signed subtraction, so the extreme
// offsets cannot overflow. Without a mask the source texel replaces the
// destination's; with one, the weight m of each source pixel (stored after the
// texels, 0 where the mask does not reach) blends every byte as
// (s m + d (255 - m) + 127) / 255, which keeps d for 0 and gives s for 255.
// On 16-bit grey (mode code 5) each texel holds its sample as a number in the
// low 16 bits and the mask blends the two samples by the same rule.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    src_w: u32,
    src_h: u32,
    paste_x: u32,
    paste_y: u32,
    has_mask: u32,
    mask_alpha: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> other: array<u32>;

// The source coordinate of destination coordinate v for a signed offset held as
// its two's-complement bits, or 0xffffffff when v lies before the source.
fn source_coord(v: u32, offset_bits: u32) -> u32 {
    if ((offset_bits & 0x80000000u) == 0u) {
        if (v < offset_bits) {
            return 0xffffffffu;
        }
        return v - offset_bits;
    }
    let k = ~offset_bits + 1u;  // the magnitude; 2^31 for the most negative offset
    if (k > 0xffffffffu - v) {
        return 0xffffffffu;
    }
    return v + k;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let d = input[idx];
    let sx = source_coord(gid.x, params.paste_x);
    let sy = source_coord(gid.y, params.paste_y);
    if (sx >= params.src_w || sy >= params.src_h) {
        output[idx] = d;
        return;
    }
    let si = sy * params.src_w + sx;
    let s = other[si];
    if (params.has_mask == 0u) {
        output[idx] = s;
        return;
    }
    let m = other[params.src_w * params.src_h + si];
    if (params.mode == 5u) {
        output[idx] = ((s & 0xffffu) * m + (d & 0xffffu) * (255u - m) + 127u) / 255u;
        return;
    }
    var out = array<u32, 4>(0u, 0u, 0u, 0u);
    for (var k = 0u; k < 4u; k = k + 1u) {
        out[k] = (texel_byte(s, k) * m + texel_byte(d, k) * (255u - m) + 127u) / 255u;
    }
    output[idx] = pack_texel(out[0], out[1], out[2], out[3]);
}
