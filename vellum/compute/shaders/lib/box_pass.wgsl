// The box passes' common body, on the words of lib/word_params.wgsl and the ends
// of lib/blur_merge.wgsl: the exact weighting and the window slid along one line.
// A horizontal pass walks rows, a vertical one columns; `triple` is the word of
// the pass's (r, ww, fw) triple.

// The index of sample i of line `line` of a w-wide image.
fn box_at(horizontal: bool, line: u32, w: u32, i: u32) -> u32 {
    if (horizontal) {
        return line * w + i;
    }
    return i * w + line;
}

// (sum x ww + edge x fw + 2^23) >> 24 per channel, exactly, in 32-bit pieces:
// both weights split at bit 12 so that no product passes 32 bits.
fn weighted(sum: vec4<u32>, edge: vec4<u32>, ww: u32, fw: u32) -> vec4<u32> {
    let high = sum * (ww >> 12u) + edge * (fw >> 12u);
    let low = sum * (ww & 4095u) + edge * (fw & 4095u) + vec4<u32>(0x800000u);
    return min((high >> vec4<u32>(12u)) + ((((high & vec4<u32>(4095u)) << vec4<u32>(12u)) + low) >> vec4<u32>(24u)),
               vec4<u32>(255u));
}

fn box_pass(gid: vec3<u32>, triple: u32, horizontal: bool) {
    let w = word(0u);
    let h = word(1u);
    let m = word(2u);
    let r = min(word(triple), 64u);
    let ww = word(triple + 1u);
    let fw = word(triple + 2u);
    let line = gid.x;
    var lines = w;
    var n = h;
    if (horizontal) {
        lines = h;
        n = w;
    }
    if (gid.y != 0u || line >= lines) {
        return;
    }
    let last = i32(n) - 1;
    if (r == 0u && fw == 0u) {
        for (var i = 0u; i < n; i = i + 1u) {
            output[box_at(horizontal, line, w, i)] = input[box_at(horizontal, line, w, i)];
        }
        return;
    }
    var sum = vec4<u32>(0u);
    for (var k = -i32(r); k <= i32(r); k = k + 1) {
        sum = sum + bytes_of(input[box_at(horizontal, line, w, u32(clamp(k, 0, last)))]);
    }
    for (var i = 0u; i < n; i = i + 1u) {
        let x = i32(i);
        let edge = bytes_of(input[box_at(horizontal, line, w, u32(clamp(x - i32(r) - 1, 0, last)))]) +
                   bytes_of(input[box_at(horizontal, line, w, u32(clamp(x + i32(r) + 1, 0, last)))]);
        output[box_at(horizontal, line, w, i)] =
            merge(weighted(sum, edge, ww, fw), input[box_at(horizontal, line, w, i)], m);
        sum = sum - bytes_of(input[box_at(horizontal, line, w, u32(clamp(x - i32(r), 0, last)))]) +
              bytes_of(input[box_at(horizontal, line, w, u32(clamp(x + i32(r) + 1, 0, last)))]);
    }
}
