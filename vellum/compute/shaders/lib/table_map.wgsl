// The per-band byte tables' common body (a histogram op's last pass, Eval):
// parameters, bindings 0 to 2 and the per-texel pass; each shader binds its
// table at 3 and reads it through table_entry(v).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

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
