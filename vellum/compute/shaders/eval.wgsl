// Eval: a per-band byte table. Entry v of the table packs the images of v for the
// bands that use byte 0, 1, 2 and 3 of a texel; the host fills the bytes of the
// bands the mode stores. G and B are mapped where the mode has them and left as
// they are otherwise; the fourth byte is mapped as alpha or K and is 255 where the
// mode stores no fourth band.
//!use lib/image_params.wgsl
//!use lib/table_map.wgsl

@group(0) @binding(3) var<storage, read> table: array<u32>;

fn table_entry(v: u32) -> u32 {
    return table[v];
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    table_pixel(gid, true);
}
