#pragma once

namespace jdl {

// What one light-show board does with the desk's lamp pattern, as the
// operator chose it: mirror shows every pattern the desk sends; off is sent
// nothing (it is darkened with the pattern 0 when set off).
enum class BoardRole { Mirror, Off };

} // namespace jdl
