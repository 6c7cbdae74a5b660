#pragma once
// The simulated game's share of a rollback (game.hpp: mark_game, rollback_game). Every part of
// the game keeps records of what scripts made in the world (widgets, boxes' cultures, running
// numbers) and caches of the types it defines on first use (twin classes, look-alike shops, ...).
// At the mark each part remembers what a script may change of it and answers the function that
// puts that back; the host's rollback takes care of the objects themselves. A part is marked as
// build_game left it: it holds no records yet. Internal to the simulated game.

#include <functional>

namespace lumora::sim {

struct PalboxGame;
struct WidgetGame;
struct MerchantGame;
struct MerchantCardGame;
struct CondenserGame;
struct ActionGame;

// Puts a part of the game back as it was when the function was made. Runs before the host's
// rollback, while every object the part's records name still has its memory.
using Rewind = std::function<void()>;

// Each throws std::logic_error when the part holds records already. The part must outlive the
// function answered.
Rewind mark_palbox_game(PalboxGame& game);              // palbox_game.cpp
Rewind mark_widget_game(WidgetGame& game);              // widgets.cpp, with its merchant and condenser games
Rewind mark_merchant_game(MerchantGame& game);          // merchant.cpp, with its card game
Rewind mark_merchant_card_game(MerchantCardGame& game);  // merchant_cards.cpp
Rewind mark_condenser_game(CondenserGame& game);        // condenser.cpp
Rewind mark_action_game(ActionGame& game);              // action_bindings.cpp, with its three parts
Rewind mark_hud_part(ActionGame& game);                 // hud.cpp
Rewind mark_expedition_part(ActionGame& game);          // expedition.cpp
Rewind mark_inspection_part(ActionGame& game);          // inspection.cpp

}  // namespace lumora::sim
