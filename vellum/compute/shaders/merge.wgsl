// Merge: band 0 is the grey image the op runs on; bands 1 to 3 come packed one
// pixel a word in the words bound at 3 (band 1 in byte 0, band 2 in byte 1, band 3
// in byte 2). Two bands make grey and alpha, three colour, four colour and a
// fourth byte; absent bytes are 0 (G, B) and 255 (A).

struct Params {
    width: u32,
    height: u32,
    mode: u32,
    _pad: u32,
    num_bands: u32,
}

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@group(0) @binding(3) var<storage, read> other: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) {
        return;
    }
    let idx = gid.y * params.width + gid.x;
    let r = texel_byte(input[idx], 0u);
    var g = 0u;
    var b = 0u;
    var a = 255u;
    if (params.num_bands < 2u) {
        output[idx] = pack_texel(r, g, b, a);
        return;
    }
    let extra = other[idx];
    if (params.num_bands == 2u) {
        a = texel_byte(extra, 0u);
    } else if (params.num_bands >= 3u) {
        g = texel_byte(extra, 0u);
        b = texel_byte(extra, 1u);
        if (params.num_bands >= 4u) {
            a = texel_byte(extra, 2u);
        }
    }
    output[idx] = pack_texel(r, g, b, a);
}
