// BoxBlur in one pass: the mean of the (2r + 1)^2 clamped window, as
// (sum x floor(65536 / (2r + 1)^2) + 32768) >> 16. Registered for the key and
// compiled, but the batch executor runs the separable passes (box_blur_h and
// box_blur_v) instead, which give the CPU's bytes. Words: r (capped at 64), then
// the output size.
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
    let r = min(word(4u), 64u);
    if (r == 0u) {
        output[idx] = p;
        return;
    }
    let side = 2u * r + 1u;
    let scale = 65536u / (side * side);
    var sum = vec4<u32>(0u);
    for (var dy = 0u; dy < side; dy = dy + 1u) {
        let y = u32(clamp(i32(gid.y + dy) - i32(r), 0, i32(h) - 1));
        for (var dx = 0u; dx < side; dx = dx + 1u) {
            let x = u32(clamp(i32(gid.x + dx) - i32(r), 0, i32(w) - 1));
            let s = input[y * w + x];
            sum = sum + bytes_of(s);
        }
    }
    let v = min((sum * scale + vec4<u32>(32768u)) >> vec4<u32>(16u), vec4<u32>(255u));
    output[idx] = merge(v, p, m);
}
