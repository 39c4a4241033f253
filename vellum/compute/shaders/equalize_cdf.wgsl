// Third pass of Equalize, on one invocation: per band, with s the counted pixels
// less the count of the highest occupied value and step = s / 255, value v maps
// to (s / 510 + the count of the values below v) / step, at most 255. A band with
// fewer than two occupied values, or with step 0, keeps its values.

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    has_mask: u32,
}

@group(0) @binding(0) var<storage, read> histogram: array<u32>;
@group(0) @binding(1) var<storage, read_write> lut: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;

// Writes band `band` (byte `band` of every entry) of the table.
fn equalize_band(band: u32) {
    let base = 256u * band;
    let shift = 8u * band;
    var occupied = 0u;
    var last = 0u;
    var total = 0u;
    for (var i = 0u; i < 256u; i = i + 1u) {
        let c = histogram[base + i];
        total = total + c;
        if (c != 0u) {
            occupied = occupied + 1u;
            last = c;
        }
    }
    let s = total - last;
    let step = s / 255u;
    if (occupied < 2u || step == 0u) {
        return;  // the identity already in place
    }
    var n = s / 510u;
    for (var v = 0u; v < 256u; v = v + 1u) {
        let old = lut[v];
        lut[v] = (old & ~(0xffu << shift)) | (min(n / step, 255u) << shift);
        n = n + histogram[base + v];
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
    equalize_band(0u);
    if (mode_has_gb(params.mode)) {
        equalize_band(1u);
        equalize_band(2u);
    }
}
