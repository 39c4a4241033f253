// The blurs' common ends: a texel's four bytes as a vector, and the output word
// made of the blurred channels the mode has and the input's bytes elsewhere.

fn bytes_of(p: u32) -> vec4<u32> {
    return vec4<u32>(p & 0xffu, (p >> 8u) & 0xffu, (p >> 16u) & 0xffu, p >> 24u);
}

// The output word: blurred channels where the mode has them, the input's bytes
// elsewhere (G and B for one-band modes, byte 3 without alpha).
fn merge(v: vec4<u32>, p: u32, m: u32) -> u32 {
    let s = bytes_of(p);
    var g = s.y;
    var b = s.z;
    if (m >= 2u) {
        g = v.y;
        b = v.z;
    }
    var a = s.w;
    if (mode_has_alpha(m)) {
        a = v.w;
    }
    return pack_texel(v.x, g, b, a);
}

