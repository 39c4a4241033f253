// The channel rule of the geometry copies (crop, crop_border, expand,
// transpose): the first byte always, G and B for modes with three colour bands
// (else 0), the fourth byte where the shader's `fourth` says the mode carries
// it (else 255).
fn copied_texel(s: u32, m: u32, fourth: bool) -> u32 {
    var g = 0u;
    var b = 0u;
    if (m >= 2u) {
        g = texel_byte(s, 1u);
        b = texel_byte(s, 2u);
    }
    var a = 255u;
    if (fourth) {
        a = texel_byte(s, 3u);
    }
    return pack_texel(texel_byte(s, 0u), g, b, a);
}
