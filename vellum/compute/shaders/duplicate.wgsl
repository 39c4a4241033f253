// Duplicate: output pixel (x, y) is input pixel (x, y). G and B move unchanged;
// the fourth byte is kept where the mode stores one and is 255 otherwise, so I
// and F samples move as whole words.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let s = input[idx];
    var a = 255u;
    if (mode_keeps_fourth(params.mode)) {
        a = texel_byte(s, 3u);
    }
    output[idx] = (s & 0x00ffffffu) | (a << 24u);
}
