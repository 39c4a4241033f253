// Transform, affine nearest sampling as a 16.16 fixed-point walk: X = c + x a +
// y b and Y = f + x d + y e in i32 arithmetic, the source pixel (X >> 16, Y >> 16),
// the fill word where either is negative or outside the source. Registered for
// the key and compiled, but the batch executor runs transforms through the
// geometry records (transform_geometry), whose source points are the CPU's own.
// Words: the output size, six i32 steps and origins, the fill word, the filter.
//!use lib/word_params.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let w = word(0u);
    let h = word(1u);
    let ow = word(4u);
    let oh = word(5u);
    if (gid.x >= ow || gid.y >= oh) {
        return;
    }
    let a = bitcast<i32>(word(6u));
    let b = bitcast<i32>(word(7u));
    let c = bitcast<i32>(word(8u));
    let d = bitcast<i32>(word(9u));
    let e = bitcast<i32>(word(10u));
    let f = bitcast<i32>(word(11u));
    let fill = word(12u);
    let x = i32(gid.x);
    let y = i32(gid.y);
    let sx = c + x * a + y * b;
    let sy = f + x * d + y * e;
    let idx = gid.y * ow + gid.x;
    if (sx < 0 || sy < 0) {
        output[idx] = fill;
        return;
    }
    let ix = u32(sx >> 16u);
    let iy = u32(sy >> 16u);
    if (ix >= w || iy >= h) {
        output[idx] = fill;
        return;
    }
    output[idx] = input[iy * w + ix];
}
