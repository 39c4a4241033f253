// Constant: an "L" image of one value. Words: the value, then the output size.
// The word carries the value's low byte in byte 0 and byte 3.

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let v = word(4u) & 0xffu;
    let ow = word(5u);
    let oh = word(6u);
    if (gid.x >= ow || gid.y >= oh) {
        return;
    }
    output[gid.y * ow + gid.x] = v | (v << 24u);
}
