// Prepared bytecode execution contexts of a face, one slot per render mode,
// filled on first use by the glyph scaler. A new size empties every slot.
#pragma once

#include <array>
#include <memory>

namespace lettrine::tt::hinter::exec {
class ExecContext;
}

namespace lettrine::font {

struct BytecodeContextCache {
    // Gray, Mono, Lcd, LcdV; each slot is shared with the active-size
    // snapshots taken while it was current.
    std::array<std::shared_ptr<std::shared_ptr<tt::hinter::exec::ExecContext>>, 4> slots{
        std::make_shared<std::shared_ptr<tt::hinter::exec::ExecContext>>(),
        std::make_shared<std::shared_ptr<tt::hinter::exec::ExecContext>>(),
        std::make_shared<std::shared_ptr<tt::hinter::exec::ExecContext>>(),
        std::make_shared<std::shared_ptr<tt::hinter::exec::ExecContext>>()};
};

}  // namespace lettrine::font
