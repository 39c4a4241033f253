// Second pass of Autocontrast: count every selected pixel's R (or L), G and B
// values. Invocation t takes the t-th run of PIXELS_PER_INVOCATION consecutive
// pixels (the host dispatches enough groups of 256 to cover the image); the
// counts go to the group's own histogram first and are added to the shared one
// at the end; all are atomic adds, exact in any order. With a mask (header word 3 set)
// a pixel whose mask byte is 0 is not counted. Alpha is never counted.
//!use lib/tone_histogram.wgsl

@compute @workgroup_size(256)
fn main(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_index) t: u32) {
    count_pixels(gid, t);
}
