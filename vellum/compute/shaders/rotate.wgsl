// Rotate: a bilinear turn about the two image centres in single precision. The
// batch router never dispatches it (its coordinates are not the CPU's double
// precision ones, so the result is not the CPU's rotation); rotations run as
// transposes, copies or on the CPU. Words: cos and sin of the angle in radians
// (negated degrees) as f32 bits, the fill word, the expand flag (not read), then
// the output size.
//!use lib/word_params.wgsl

fn tap(x: u32, y: u32, w: u32, c: u32) -> f32 {
    return f32(texel_byte(input[y * w + x], c));
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let cs = bitcast<f32>(word(4u));
    let sn = bitcast<f32>(word(5u));
    let fill = word(6u);
    let ow = word(8u);
    let oh = word(9u);
    if (gid.x >= ow || gid.y >= oh) {
        return;
    }
    let u = f32(gid.x) - f32(ow) * 0.5;
    let v = f32(gid.y) - f32(oh) * 0.5;
    let sx = cs * u + sn * v + f32(w) * 0.5;
    let sy = -sn * u + cs * v + f32(h) * 0.5;
    let out_idx = gid.y * ow + gid.x;
    if (!(sx >= 0.0 && sy >= 0.0 && sx < f32(w) && sy < f32(h))) {
        output[out_idx] = fill;
        return;
    }
    let px = clamp(sx, 0.0, f32(w - 1u));
    let py = clamp(sy, 0.0, f32(h - 1u));
    let x0 = u32(floor(px));
    let y0 = u32(floor(py));
    let x1 = min(x0 + 1u, w - 1u);
    let y1 = min(y0 + 1u, h - 1u);
    let fx = px - f32(x0);
    let fy = py - f32(y0);
    var bytes = array<u32, 4>(0u, 0u, 0u, 255u);
    for (var c = 0u; c < 4u; c = c + 1u) {
        let p00 = tap(x0, y0, w, c);
        let p10 = tap(x1, y0, w, c);
        let p01 = tap(x0, y1, w, c);
        let p11 = tap(x1, y1, w, c);
        let top = p00 + (p10 - p00) * fx;
        let bottom = p01 + (p11 - p01) * fx;
        bytes[c] = u32(clamp(top + (bottom - top) * fy, 0.0, 255.0));
    }
    var g = 0u;
    var b = 0u;
    if (m >= 2u) {
        g = bytes[1];
        b = bytes[2];
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = bytes[3];
    }
    output[out_idx] = pack_texel(bytes[0], g, b, a);
}
