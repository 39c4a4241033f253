// Third pass of Autocontrast, on one invocation: per band the lowest value lo and
// the highest value hi that the cutoff ranks leave, and the table entry of every
// value v: 0 up to lo, 255 past hi, else (v - lo) x 255 / (hi - lo).
//
// The CPU computes that line in double precision as scale x v - lo x scale with
// scale = 255 / (hi - lo), which lands one below the exact quotient at some values
// where the quotient is a whole number. Those values are few and fixed; the host
// lists them in `exact`: word d (1 to 255) holds the first bit index of the
// spacing d = hi - lo in its low 24 bits and g = gcd(255, d) in its top 8 bits;
// for each lo there are g bits, one per whole-number point v = lo + j x d / g
// (j = 1 .. g), starting at word 256. A set bit means the CPU's value is one less.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    has_mask: u32,
    cutoff_bits: u32,
    cutoff_low: u32,
    cutoff_high: u32,
    selected_pixels: u32,
}

@group(0) @binding(0) var<storage, read> histogram: array<u32>;
@group(0) @binding(1) var<storage, read_write> lut: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> exact: array<u32>;

// The first value whose running count passes `rank`, or 0 when none does.
fn value_at(base: u32, rank: u32) -> u32 {
    var remaining = rank;
    for (var i = 0u; i < 256u; i = i + 1u) {
        let c = histogram[base + i];
        if (c > remaining) {
            return i;
        }
        remaining = remaining - c;
    }
    return 0u;
}

fn stretched(v: u32, lo: u32, hi: u32) -> u32 {
    if (v <= lo) {
        return 0u;
    }
    if (v > hi) {
        return 255u;
    }
    let d = hi - lo;
    let num = (v - lo) * 255u;
    var q = num / d;
    if (num % d == 0u) {
        let head = exact[d];
        let g = head >> 24u;
        let j = (v - lo) / (d / g);
        let bit = (head & 0xffffffu) + lo * g + (j - 1u);
        if (((exact[256u + bit / 32u] >> (bit % 32u)) & 1u) != 0u) {
            q = q - 1u;
        }
    }
    return q;
}

fn set_band(band: u32, lo: u32, hi: u32) {
    let shift = 8u * band;
    for (var v = 0u; v < 256u; v = v + 1u) {
        let old = lut[v];
        lut[v] = (old & ~(0xffu << shift)) | (stretched(v, lo, hi) << shift);
    }
}

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x != 0u || gid.y != 0u) {
        return;
    }
    for (var v = 0u; v < 256u; v = v + 1u) {
        lut[v] = v | (v << 8u) | (v << 16u) | 0xff000000u;
    }
    if (params.selected_pixels == 0u) {
        return;
    }
    var bands = 1u;
    if (mode_has_gb(params.mode)) {
        bands = 3u;
    }
    for (var b = 0u; b < bands; b = b + 1u) {
        let lo = value_at(256u * b, params.cutoff_low);
        let hi = value_at(256u * b, params.cutoff_high);
        if (hi > lo) {
            set_band(b, lo, hi);
        }
    }
}
