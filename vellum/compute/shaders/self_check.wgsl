// Known-answer check run once after the device is made. Case i reads the f32 bit
// patterns a = input[2i], b = input[2i + 1] and writes a + b, a * b, a / b,
// sqrt(a) and the prelude's fma_exact(a, b, -(a * b)) (the product's rounding
// error) to output[5i ..]; then the u32 words after the cases: wrapping add and
// multiply, the negation of 0.0, and a NaN payload moved through an f32 value.
// The host compares every word with its own IEEE arithmetic.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x != 0u || gid.y != 0u) {
        return;
    }
    let n = params.width;
    for (var i = 0u; i < n; i = i + 1u) {
        let a = bitcast<f32>(input[2u * i]);
        let b = bitcast<f32>(input[2u * i + 1u]);
        output[5u * i] = bitcast<u32>(a + b);
        output[5u * i + 1u] = bitcast<u32>(a * b);
        output[5u * i + 2u] = bitcast<u32>(a / b);
        output[5u * i + 3u] = bitcast<u32>(sqrt(a));
        output[5u * i + 4u] = bitcast<u32>(fma_exact(a, b, -(a * b)));
    }
    let w = 2u * n;
    let o = 5u * n;
    output[o] = input[w] + 2u;
    output[o + 1u] = input[w + 1u] * 3u;
    output[o + 2u] = bitcast<u32>(-bitcast<f32>(input[w + 2u]));
    output[o + 3u] = bitcast<u32>(bitcast<f32>(input[w + 3u]));
}
