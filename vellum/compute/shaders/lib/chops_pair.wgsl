// The two-image sample operations' common body: two images of the same layout
// and size, sample by sample over all four texel bytes (alpha and K combine like
// any band, as on the CPU); the second image's texels are bound at 3. Each
// shader gives its own combine(a, b). Uses lib/image_params.wgsl.

@group(0) @binding(3) var<storage, read> other: array<u32>;

// One output texel: the shader's combine(a, b) of every byte pair.
fn chops_pixel(gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let q = other[idx];
    output[idx] = pack_texel(combine(texel_byte(p, 0u), texel_byte(q, 0u)), combine(texel_byte(p, 1u), texel_byte(q, 1u)),
                             combine(texel_byte(p, 2u), texel_byte(q, 2u)), combine(texel_byte(p, 3u), texel_byte(q, 3u)));
}
