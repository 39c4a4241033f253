// Last pass of a histogram op: every pixel through the table the previous pass
// wrote. Byte k of entry v is band k's new value for v; G and B are mapped where
// the mode has them, and the fourth byte is 255 (both tables carry 255 there).
//!use lib/image_params.wgsl
//!use lib/table_map.wgsl

@group(0) @binding(3) var<storage, read> lut: array<u32>;

fn table_entry(v: u32) -> u32 {
    return lut[v];
}

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    table_pixel(gid, false);
}
