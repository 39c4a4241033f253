// The bindings of the shaders whose parameters are a block of words: the
// image in, the image out and 64 parameter words (the header's width, height,
// mode and pad, then the operation's own words), read one at a time by word(i).

@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: array<vec4<u32>, 16>;

fn word(i: u32) -> u32 {
    return params[i >> 2u][i & 3u];
}
