// Reduce: output (x, y) averages the block of x_factor x y_factor source texels at
// (x fx, y fy), cut at the image edge. Sums are averaged as
// ((sum + n / 2) floor(2^24 / n)) >> 24; with alpha (modes 1 and 3) colour is
// premultiplied per pixel ((c a + 127) / 255) and divided back
// (c 255 / a, 0 where the alpha average is 0).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    x_factor: u32,
    y_factor: u32,
    dst_w: u32,
    dst_h: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let x = gid.x;
    let y = gid.y;
    if (x >= params.dst_w || y >= params.dst_h) {
        return;
    }
    let fx = clamp(params.x_factor, 1u, 64u);
    let fy = clamp(params.y_factor, 1u, 64u);
    let x0 = x * fx;
    let y0 = y * fy;
    let x1 = min(x0 + fx, params.width);
    let y1 = min(y0 + fy, params.height);
    let m = params.mode;
    let alpha = m == 1u || m == 3u;
    var sum = vec4<u32>(0u, 0u, 0u, 0u);
    var count = 0u;
    for (var sy = y0; sy < y1; sy = sy + 1u) {
        for (var sx = x0; sx < x1; sx = sx + 1u) {
            let p = input[sy * params.width + sx];
            var v = vec4<u32>(texel_byte(p, 0u), texel_byte(p, 1u), texel_byte(p, 2u), texel_byte(p, 3u));
            if (alpha) {
                v = vec4<u32>((v.xyz * v.w + vec3<u32>(127u)) / vec3<u32>(255u), v.w);
            }
            sum = sum + v;
            count = count + 1u;
        }
    }
    if (count == 0u) {
        output[y * params.dst_w + x] = 0u;
        return;
    }
    let mult = 16777216u / count;
    var avg = ((sum + vec4<u32>(count / 2u)) * mult) >> vec4<u32>(24u);
    if (alpha) {
        if (avg.w == 0u) {
            avg = vec4<u32>(0u, 0u, 0u, 0u);
        } else {
            avg = vec4<u32>(min(avg.xyz * 255u / vec3<u32>(avg.w), vec3<u32>(255u)), avg.w);
        }
    }
    var g = 0u;
    var b = 0u;
    if (mode_has_gb(m)) {
        g = avg.y;
        b = avg.z;
    }
    var a = 255u;
    if (m == 1u || m == 3u || m == 4u) {
        a = avg.w;
    }
    output[y * params.dst_w + x] = pack_texel(avg.x, g, b, a);
}
