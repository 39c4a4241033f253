// PutData: the supplied samples replace the image's from its first pixel on. The
// host packs the samples of pixel i into word i of the data bound at 3 (the grey
// of a two-band layout in byte 0, its alpha in byte 3); data_len is the number of
// samples supplied, so a pixel only partly covered keeps its remaining bytes and
// pixels past the end keep theirs. data_mode names the layout (the pixel mode
// codes: 0 L, 1 LA, 2 RGB, 3 RGBA, 4 P, 5 PA, 6 CMYK, 7 "1", 8 YCbCr, 9 HSV, 10 I,
// 11 F).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    data_len: u32,
    data_mode: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> other: array<u32>;

fn channels(m: u32) -> u32 {
    if (m == 0u || m == 4u || m == 7u) {
        return 1u;
    }
    if (m == 1u || m == 5u) {
        return 2u;
    }
    if (m == 2u || m == 8u || m == 9u) {
        return 3u;
    }
    return 4u;
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let old = input[idx];
    let n = channels(params.data_mode);
    let s = idx * n;
    if (s >= params.data_len) {
        output[idx] = old;
        return;
    }
    let r = other[idx];
    if (n == 1u) {
        let v = texel_byte(r, 0u);
        output[idx] = pack_texel(v, v, v, 255u);
        return;
    }
    if (n == 2u) {
        let v = texel_byte(r, 0u);
        var a = texel_byte(old, 3u);
        if (s + 1u < params.data_len) {
            a = texel_byte(r, 3u);
        }
        output[idx] = pack_texel(v, v, v, a);
        return;
    }
    var out = array<u32, 4>(texel_byte(old, 0u), texel_byte(old, 1u), texel_byte(old, 2u), texel_byte(old, 3u));
    for (var c = 0u; c < n; c = c + 1u) {
        if (s + c < params.data_len) {
            out[c] = texel_byte(r, c);
        }
    }
    if (n == 3u) {
        out[3] = 255u;
    }
    output[idx] = pack_texel(out[0], out[1], out[2], out[3]);
}
