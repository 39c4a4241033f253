// The zlib encoder's match finders and block writer (levels 1 to 9), in one include.
#pragma once

#include "pictor/codecs/compression/zlib_ng/bit_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/block_writer.hpp"
#include "pictor/codecs/compression/zlib_ng/common.hpp"
#include "pictor/codecs/compression/zlib_ng/compress.hpp"
#include "pictor/codecs/compression/zlib_ng/lazy.hpp"
#include "pictor/codecs/compression/zlib_ng/level1.hpp"
#include "pictor/codecs/compression/zlib_ng/level3.hpp"
#include "pictor/codecs/compression/zlib_ng/level6.hpp"
#include "pictor/codecs/compression/zlib_ng/level9.hpp"
#include "pictor/codecs/compression/zlib_ng/trees.hpp"
