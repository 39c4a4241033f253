// Convert from L, LA, RGB, RGBA or RGBX (source mode codes 0, 1, 2, 3, 6) to L, LA,
// RGB, RGBA, CMYK, YCbCr, HSV, I or F (target codes 0 to 8). Grey is the rounded
// luma (19595 R + 38470 G + 7471 B + 32768) >> 16; YCbCr sums the CPU's own
// 64-fold coefficient tables (bound at 3: table k, entry v at k * 256 + v) and
// keeps the low 8 bits; F is (299 R + 587 G + 114 B) / 1000 rounded to the nearest
// single-precision value, ties to even, worked out in integers. HSV reads the
// CPU's own hue and saturation bytes from the table bound at 3 instead (four
// bytes a word): the hue by range (largest - smallest channel) and hue position,
// the saturation by largest channel and range.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    target_mode: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> table: array<u32>;

fn luma(r: u32, g: u32, b: u32) -> u32 {
    return (19595u * r + 38470u * g + 7471u * b + 32768u) >> 16u;
}

fn coeff(k: u32, v: u32) -> i32 {
    return bitcast<i32>(table[k * 256u + v]);
}

fn table_byte(i: u32) -> u32 {
    return (table[i / 4u] >> (8u * (i % 4u))) & 0xffu;
}

// The bytes of the hue table (3 x 255 x 256): the saturation table follows.
const HSV_HUE_BYTES: u32 = 195840u;

// (hue, saturation, value) of a colour. The hue position p counts round the
// colour circle in units of 1 / range from red (0), through yellow (range),
// green (2 range), cyan, blue and magenta, the largest channel being the first
// that holds the maximum in the order red, green, blue.
fn hsv(r: u32, g: u32, b: u32) -> vec4<u32> {
    let mx = max(r, max(g, b));
    let mn = min(r, min(g, b));
    if (mx == mn) {
        return vec4<u32>(0u, 0u, mx, 255u);
    }
    let range = mx - mn;
    var p = 0u;
    if (r == mx) {
        p = select(g - b, 6u * range + g - b, g < b);
    } else if (g == mx) {
        p = 2u * range + b - r;
    } else {
        p = 4u * range + r - g;
    }
    let hue = table_byte(3u * range * (range - 1u) + p);
    let saturation = table_byte(HSV_HUE_BYTES + 256u * mx + range);
    return vec4<u32>(hue, saturation, mx, 255u);
}

// The bits of the single-precision value nearest to s / 1000 (s below 2^24).
fn f32_bits_of_thousandths(s: u32) -> u32 {
    if (s == 0u) {
        return 0u;
    }
    // The exponent: the largest e in 7 .. -9 with s >= ceil(1000 * 2^e), else -10.
    let limits = array<u32, 17>(128000u, 64000u, 32000u, 16000u, 8000u, 4000u, 2000u, 1000u, 500u, 250u,
                                125u, 63u, 32u, 16u, 8u, 4u, 2u);
    var e = -10;
    for (var i = 0; i < 17; i = i + 1) {
        if (s >= limits[i]) {
            e = 7 - i;
            break;
        }
    }
    // q = floor(s / 1000 * 2^(23 - e)): s / 125 is s / 1000 * 2^3, then 20 - e doublings.
    var q = s / 125u;
    var rem = s % 125u;
    for (var n = 0; n < 20 - e; n = n + 1) {
        rem = rem * 2u;
        q = q * 2u + rem / 125u;
        rem = rem % 125u;
    }
    if (2u * rem > 125u || (2u * rem == 125u && (q & 1u) == 1u)) {
        q = q + 1u;
    }
    if (q == 0x1000000u) {
        q = 0x800000u;
        e = e + 1;
    }
    return (u32(e + 127) << 23u) | (q - 0x800000u);
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let p = input[idx];
    let m = params.mode;
    let t = params.target_mode;
    let grey_source = m <= 1u;
    var r = texel_byte(p, 0u);
    var g = texel_byte(p, 1u);
    var b = texel_byte(p, 2u);
    if (grey_source) {
        g = r;
        b = r;
    }
    var a = 255u;
    if (mode_has_alpha(m)) {
        a = texel_byte(p, 3u);
    }
    let l = luma(r, g, b);
    if (t == 7u) {
        output[idx] = l;
        return;
    }
    if (t == 8u) {
        output[idx] = f32_bits_of_thousandths(299u * r + 587u * g + 114u * b);
        return;
    }
    var out = vec4<u32>(r, g, b, 255u);
    switch t {
        case 0u: {
            out = vec4<u32>(l, 0u, 0u, 255u);
        }
        case 1u: {
            out = vec4<u32>(l, 0u, 0u, a);
        }
        case 3u: {
            out.w = a;
        }
        case 4u: {
            if (grey_source) {
                out = vec4<u32>(0u, 0u, 0u, 255u - l);
            } else {
                out = vec4<u32>(255u - r, 255u - g, 255u - b, 0u);
            }
        }
        case 6u: {
            out = hsv(r, g, b);
        }
        case 5u: {
            if (grey_source) {
                out = vec4<u32>(l, 128u, 128u, 255u);
            } else {
                let y = (coeff(0u, r) + coeff(1u, g) + coeff(2u, b)) >> 6u;
                let cb = ((coeff(3u, r) + coeff(4u, g) + coeff(5u, b)) >> 6u) + 128;
                let cr = ((coeff(5u, r) + coeff(6u, g) + coeff(7u, b)) >> 6u) + 128;
                out = vec4<u32>(bitcast<u32>(y) & 0xffu, bitcast<u32>(cb) & 0xffu, bitcast<u32>(cr) & 0xffu, 255u);
            }
        }
        default: {
        }
    }
    output[idx] = pack_texel(out.x, out.y, out.z, out.w);
}
