// The body of the registry-only geometry shaders (contain, cover, fit, scale,
// thumbnail): a plain nearest-neighbour sampling of the source at the centre of
// each output pixel, in integers, so that the variant compiles and does
// something sensible. The shader's Params carries width, height, dst_w and dst_h.

fn nearest_pixel(gid: vec3<u32>) {
    if (gid.x >= params.dst_w || gid.y >= params.dst_h || params.width == 0u || params.height == 0u) {
        return;
    }
    let sx = min((2u * gid.x + 1u) * params.width / (2u * params.dst_w), params.width - 1u);
    let sy = min((2u * gid.y + 1u) * params.height / (2u * params.dst_h), params.height - 1u);
    output[gid.y * params.dst_w + gid.x] = input[sy * params.width + sx];
}
