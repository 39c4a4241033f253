// Mirror: output column x is input column w - 1 - x. Words: the output size.
//!use lib/word_params.wgsl
//!use lib/reflect.wgsl

@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    reflected_pixel(gid, false);
}
