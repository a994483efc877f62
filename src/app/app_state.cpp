#include "app/app_state.hpp"

namespace moravox {

std::shared_ptr<AppState> make_app_state() {
  auto state = std::make_shared<AppState>();
  state->self_ref = state;
  return state;
}

}  // namespace moravox
