// Why a check of an online subtitle service failed.
#pragma once

namespace vexo {

enum class SubtitleServiceFailure { notConfigured, auth, quota, paid, unreachable };

}  // namespace vexo
