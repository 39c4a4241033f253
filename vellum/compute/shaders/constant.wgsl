// Constant: an "L" image of one value. Words: the value, then the output size.
// The word carries the value's low byte in byte 0 and byte 3.
//!use lib/word_params.wgsl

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
