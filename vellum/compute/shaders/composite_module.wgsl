// CompositeModule: the image the op runs on over the second image through a mask,
// all three of one size. The second image's texels are bound at 3, followed by the
// mask's weight for each pixel (its alpha or its grey, as the CPU reads the mask);
// every byte becomes (m a + (255 - m) b + 127) / 255.
//!use lib/image_params.wgsl

@group(0) @binding(3) var<storage, read> other: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let a = input[idx];
    let b = other[idx];
    let m = other[params.width * params.height + idx];
    var out = array<u32, 4>(0u, 0u, 0u, 0u);
    for (var k = 0u; k < 4u; k = k + 1u) {
        out[k] = (m * texel_byte(a, k) + (255u - m) * texel_byte(b, k) + 127u) / 255u;
    }
    output[idx] = pack_texel(out[0], out[1], out[2], out[3]);
}
