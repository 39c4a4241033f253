// One output texel of a separable 8-bit resize pass: the 22-bit fixed-point
// weighted sum of its taps, rounded and clipped to a byte per channel. The
// horizontal pass premultiplies on bit 0 of `premultiply` and divides back on
// bit 1, the vertical one the other way round. Uses lib/resize_pass.wgsl.
fn convolution_pass(gid: vec3<u32>, horizontal: bool) {
    let x = gid.x;
    let y = gid.y;
    if (!resize_in_output(horizontal, x, y)) {
        return;
    }
    let out_idx = y * params.dst_w + x;
    let channels = params.channels;
    let taps = resize_taps(horizontal, x, y);
    let before = select(2u, 1u, horizontal);
    let premul = (params.premultiply & before) != 0u;
    var sum = vec4<i32>(0, 0, 0, 0);
    for (var k = 0u; k < taps.count; k = k + 1u) {
        let w = coeffs[taps.wbase + k];
        let p = input[taps.first + k * taps.stride];
        let v = resize_channels(p, channels);
        var c = v;
        if (premul) {
            c = resize_premultiply(v, channels);
        }
        sum = sum + vec4<i32>(c) * w;
    }
    var r = resize_round(sum);
    if ((params.premultiply & (3u - before)) != 0u) {
        r = resize_unpremultiply(r, channels);
    }
    output[out_idx] = resize_pack(r, channels);
}
