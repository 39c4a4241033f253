// ---- shared prelude (vellum/compute/shaders/prelude.wgsl) ----
// Texel words: byte 0 is the first band, byte 3 the fourth (alpha, K or padding).
// Mode codes: 0 L/1/P, 1 LA/PA, 2 RGB/HSV/YCbCr, 3 RGBA/RGBa, 4 CMYK, 5 I;16,
// 6 RGBX, 7 I, 8 F.

fn texel_byte(p: u32, i: u32) -> u32 {
    return (p >> (8u * i)) & 0xffu;
}

fn pack_texel(r: u32, g: u32, b: u32, a: u32) -> u32 {
    return (r & 0xffu) | ((g & 0xffu) << 8u) | ((b & 0xffu) << 16u) | ((a & 0xffu) << 24u);
}

// G and B bands are present.
fn mode_has_gb(m: u32) -> bool {
    return m >= 2u;
}

// Byte 3 is alpha.
fn mode_has_alpha(m: u32) -> bool {
    return m == 1u || m == 3u;
}

// Byte 3 is stored and carried (alpha, K, padding, or part of a 32-bit sample).
fn mode_keeps_fourth(m: u32) -> bool {
    return m == 1u || m == 3u || m == 4u || m == 5u || m == 7u || m == 8u;
}
// ---- end of prelude ----
