// Nearest-neighbour resize: output (x, y) copies the source texel at the column
// and row the host's index table names (dst_w column entries, then dst_h row
// entries), the CPU's own choice for the mode. R always; G and B for modes with
// them (else 0); byte 3 where the mode keeps one (else 255), so 32-bit and 16-bit
// samples are copied whole.
//!use lib/sized_params.wgsl

@group(0) @binding(3) var<storage, read> index: array<u32>;

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let x = gid.x;
    let y = gid.y;
    if (x >= params.dst_w || y >= params.dst_h) {
        return;
    }
    let sx = min(index[x], params.width - 1u);
    let sy = min(index[params.dst_w + y], params.height - 1u);
    let p = input[sy * params.width + sx];
    let m = params.mode;
    var g = 0u;
    var b = 0u;
    if (mode_has_gb(m)) {
        g = texel_byte(p, 1u);
        b = texel_byte(p, 2u);
    }
    var a = 255u;
    if (m == 1u || m == 3u || m >= 4u) {
        a = texel_byte(p, 3u);
    }
    output[y * params.dst_w + x] = pack_texel(texel_byte(p, 0u), g, b, a);
}
