// Finding and making folders inside a store (the patch tree, the effect-preset tree) under
// the one rule that reads use as well: a folder counts as inside only when its canonical
// path lies inside the canonical root. So a link in the tree that leads elsewhere is never
// written through, and nothing is written that the program would refuse to read back.
#pragma once

#include <expected>
#include <filesystem>

namespace moravox {

struct FolderRefusal {
  enum class Kind { Outside, Missing, System };
  Kind kind = Kind::System;
  int error = 0;                 // the system error number for Missing and System
  std::filesystem::path at;      // the folder (or the root) the refusal is about
};

// `folder` is `root` with relative pieces appended (no "." or ".." among them). Every
// folder from the root down is checked in turn: one that exists must resolve inside the
// canonical root and be a folder; one that is missing is made when `create` is set (0777
// less the file-creation mask, the root itself with its missing parents) and is Missing
// otherwise. Gives `folder` as formed, not canonical.
std::expected<std::filesystem::path, FolderRefusal> store_folder(const std::filesystem::path& root,
                                                                 const std::filesystem::path& folder, bool create);

}  // namespace moravox
