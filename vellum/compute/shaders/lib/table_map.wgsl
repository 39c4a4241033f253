// The per-band byte tables' common body (a histogram op's last pass, Eval):
// the per-texel pass on the bindings of lib/image_params.wgsl; each shader
// binds its table at 3 and reads it through table_entry(v).

// One output texel through the shader's table_entry(v); the fourth byte is
// mapped for modes with alpha, and also for CMYK when `cmyk_fourth` is set
// (else it is 255).
fn table_pixel(gid: vec3<u32>, cmyk_fourth: bool) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let r = texel_byte(table_entry(texel_byte(p, 0u)), 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (mode_has_gb(m)) {
        g = texel_byte(table_entry(g), 1u);
        b = texel_byte(table_entry(b), 2u);
    }
    var a = 255u;
    if (mode_has_alpha(m) || (cmyk_fourth && m == 4u)) {
        a = texel_byte(table_entry(texel_byte(p, 3u)), 3u);
    }
    output[idx] = pack_texel(r, g, b, a);
}
