// GaussianBlur in one pass: the clamped square window of radius
// min(ceil(3 sigma), min(max(w, h), 64)) weighted by exp(-(dx^2 + dy^2) / (2
// sigma^2)) and normalised. Registered for the key and compiled, but the batch
// executor runs three separable box passes per axis instead (box_blur_h and
// box_blur_v), which give the CPU's bytes. Words: sigma (f32 bits), then the
// output size.
//!use lib/word_params.wgsl
//!use lib/blur_merge.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    if (gid.x >= w || gid.y >= h) {
        return;
    }
    let idx = gid.y * w + gid.x;
    let p = input[idx];
    let sigma = bitcast<f32>(word(4u));
    let two_s2 = 2.0 * sigma * sigma;
    if (!(sigma > 0.0) || !(two_s2 > 0.0)) {
        output[idx] = p;
        return;
    }
    let cap = min(max(w, h), 64u);
    var r = cap;
    if (sigma < f32(cap) / 3.0) {
        r = min(u32(ceil(3.0 * sigma)), cap);
    }
    var acc = vec4<f32>(0.0);
    var total = 0.0;
    for (var dy = -i32(r); dy <= i32(r); dy = dy + 1) {
        let y = u32(clamp(i32(gid.y) + dy, 0, i32(h) - 1));
        for (var dx = -i32(r); dx <= i32(r); dx = dx + 1) {
            let x = u32(clamp(i32(gid.x) + dx, 0, i32(w) - 1));
            let k = exp(-f32(dx * dx + dy * dy) / two_s2);
            let s = input[y * w + x];
            acc = acc + k * vec4<f32>(f32(texel_byte(s, 0u)), f32(texel_byte(s, 1u)), f32(texel_byte(s, 2u)),
                                      f32(texel_byte(s, 3u)));
            total = total + k;
        }
    }
    let v = vec4<u32>(clamp(acc / total + vec4<f32>(0.5), vec4<f32>(0.0), vec4<f32>(255.0)));
    output[idx] = merge(v, p, m);
}
