/*
 * Gives each of the six CodecOperation values its enumerator name, and "?" for any other byte
 * value reached through a cast.
 */
#include "pictor/capabilities.hpp"

namespace pictor::capabilities {

std::string_view debug_name(CodecOperation op) noexcept {
    switch (op) {
        case CodecOperation::Detection: return "Detection";
        case CodecOperation::Inspection: return "Inspection";
        case CodecOperation::StillDecode: return "StillDecode";
        case CodecOperation::StillEncode: return "StillEncode";
        case CodecOperation::SequenceDecode: return "SequenceDecode";
        case CodecOperation::SequenceEncode: return "SequenceEncode";
    }
    return "?";
}

}  // namespace pictor::capabilities
