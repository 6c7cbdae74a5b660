#pragma once
// The simulated Palbox screen's widgets: the Palbox list widget a mod publishes search results
// into (its scroll list, child slot widgets and slot map, and the game's own paging), the action
// owner whose view-detail input a mod holds back, and the search text input whose keyboard focus
// a script sets. The game's functions run through the host's dispatch, so every host callback
// sees them; a mod finds all of it by reflection:
//
// - list widget "WBP_PalBoxList_C": object property "WBP_BoxPalScrollList", map property
//   "CurrentPalBoxSlotMap" (slot object -> slot widget), "SetCharacterSlots" (object array
//   input), the script function "SetCurrentPage" (integer input "Page");
// - scroll list "WBP_BoxPalScrollList_C": "Get All Children" (object array output),
//   "AddCharacterSlots" (object array input; a new visible child per slot object);
// - list widget natives: "GetCurrentDisplaySlotWidgets" (object array return: the visible
//   children in child order);
// - child slot widget "WBP_PalBoxSlot_C": "Setup" (object input), the bool property
//   "IsEnableClick" (true when made), the natives "GetTargetSlot" (object return: what the child
//   was last set up with), "SetEnable" (bool input: sets IsEnableClick) and "AnmEvent_BasePal"
//   (bool input: the base-Pal mark), and from UMG's "Widget" "SetVisibility" (enum input,
//   0 Visible, 1 Collapsed) and "HasKeyboardFocus"; the child variants below use same-named
//   sibling classes in other packages;
// - action owner "WBP_PalBoxOperation_C": the script function "OnViewDetailInput";
// - search input: UMG "EditableTextBox" (with "HasKeyboardFocus"), or "PalSearchBoxProxy",
//   whose class has no "HasKeyboardFocus".
//
// Threads: game thread only, like the world.

#include <memory>
#include <optional>
#include <vector>

#include "host/object.hpp"
#include "lumora/sim/game.hpp"

namespace lumora::sim {

// The widgets' classes and the game's record of what each widget received.
struct WidgetGame;

// Defines the widgets' types and functions into the current world (called by build_game).
std::shared_ptr<WidgetGame> build_widget_game(const Game& game);

class Palbox;

// One child slot widget of a list, as the player sees it.
struct ChildView {
    host::UObject* widget = nullptr;
    host::UObject* slot = nullptr;  // the slot object it was last set up with; null when none
    bool visible = true;
    bool enabled = true;            // IsEnableClick (the game's own flag when the class has none)
};

// The class a list's children are made of.
enum class ChildVariant {
    standard,         // "WBP_PalBoxSlot_C" with everything above
    no_enable_click,  // a same-named sibling class in another package without "IsEnableClick"
    enable_ignored,   // the standard class, but "SetEnable" does nothing on these children
    no_anm_event,     // a same-named sibling class in another package without "AnmEvent_BasePal"
};

struct ResultSurfaceOptions {
    int children = 30;
    int mapped = 0;
    // The box whose flat slot indices show() takes; null: show() can only clear a child. The
    // box must outlive every show() through this surface.
    const Palbox* palbox = nullptr;
    ChildVariant child_variant = ChildVariant::standard;
};

// One pair of the list's slot map.
struct SlotMapPair {
    host::UObject* slot = nullptr;
    host::UObject* widget = nullptr;
    int child = -1;  // the value's 0-based position among the children; -1 when it is none of them
};

// A Palbox list widget (result surface). Handles are cheap: several may name the same widget.
class ResultSurface {
public:
    // A new list widget whose scroll list has `children` child slot widgets (visible, not set up)
    // and whose slot map starts with `mapped` pairs (new slot objects -> the first children).
    // Throws std::runtime_error for a negative count or more pairs than children.
    ResultSurface(const Game& game, int children = 30, int mapped = 0);
    // As above, with a box for show() and the children's class.
    ResultSurface(const Game& game, const ResultSurfaceOptions& options);
    // The surface behind `widget`; throws std::runtime_error when it is no list widget of the game.
    static ResultSurface of(const Game& game, host::UObject* widget);

    host::UObject* widget() const;
    host::UObject* scroll_list() const;
    std::vector<ChildView> children() const;
    std::vector<SlotMapPair> map() const;
    // What "SetCharacterSlots" last received; nullopt when it never ran.
    std::optional<std::vector<host::UObject*>> set_character_slots() const;
    // Every slot object "AddCharacterSlots" received, in order.
    std::vector<host::UObject*> added() const;
    // The game pages the list: its own "SetCurrentPage" through the host's dispatch. True when
    // the game's function ran (a hook may have held it back). A page that runs shows the game's
    // own page: every child is set up with nothing and the slot map emptied. The game pages no
    // destroyed list: throws std::runtime_error when the list widget is destroyed.
    bool page(int n);
    // How often the game's "SetCurrentPage" ran on this widget.
    int page_runs() const;

    // Child positions below are 0-based indices into children() as built and added: destroying
    // a child does not renumber the others. Out-of-range positions throw std::runtime_error.

    // The child widget at `pos`.
    host::UObject* child(int pos) const;
    int child_count() const;
    // The slot object the child at `pos` was last set up with; null when none.
    host::UObject* target(int pos) const;
    // The position of `widget` among the children; -1 when it is none of them.
    int position_of(const host::UObject* widget) const;
    // The positions "GetCurrentDisplaySlotWidgets" answers: every live, visible child in order
    // (a visible child without a target included).
    std::vector<int> display() const;
    // The game shows flat slot `flat` of the surface's box in child `pos` (its own "Setup" with
    // that slot object, through the host's dispatch, then visible); nullopt: set up with nothing
    // and kept visible. Throws std::runtime_error for a flat index without a box or out of the
    // box's range, and for a destroyed child.
    void show(int pos, std::optional<int> flat);
    // Sets the child's "IsEnableClick" (the game's own flag for a class without it).
    void set_enabled(int pos, bool enabled);
    bool enabled(int pos) const;
    // The flag the last "AnmEvent_BasePal" on the child received; nullopt when it never ran.
    std::optional<bool> base_mark(int pos) const;

    const Palbox* palbox() const;
    // The box show() takes slots from from now on (null: none).
    void set_palbox(const Palbox* palbox);
    ChildVariant child_variant() const;

    struct Record;

private:
    // The condenser's records keep their list without owning the widget game (which owns them).
    friend struct CondenserGame;
    ResultSurface(std::shared_ptr<WidgetGame> game, Record* record) : game_(std::move(game)), record_(record) {}
    std::shared_ptr<WidgetGame> game_;
    Record* record_;
};

// An action owner of the Palbox screen.
class ViewDetailOwner {
public:
    explicit ViewDetailOwner(const Game& game);
    static ViewDetailOwner of(const Game& game, host::UObject* widget);

    host::UObject* widget() const { return widget_; }
    // The player presses the view-detail input: the game's "OnViewDetailInput" through the host's
    // dispatch. True when the game's handler ran.
    bool view_detail();
    int runs() const;

private:
    ViewDetailOwner(std::shared_ptr<WidgetGame> game, host::UObject* widget) : game_(std::move(game)), widget_(widget) {}
    std::shared_ptr<WidgetGame> game_;
    host::UObject* widget_;
};

// The Palbox screen's search text input.
class SearchInput {
public:
    // `focusable` false: a widget whose class has no "HasKeyboardFocus".
    SearchInput(const Game& game, bool focused = false, bool focusable = true);
    static SearchInput of(const Game& game, host::UObject* widget);

    host::UObject* widget() const { return widget_; }
    void set_focus(bool focused);
    bool focused() const;

private:
    friend struct CondenserGame;
    SearchInput(std::shared_ptr<WidgetGame> game, host::UObject* widget) : game_(std::move(game)), widget_(widget) {}
    std::shared_ptr<WidgetGame> game_;
    host::UObject* widget_;
};

}  // namespace lumora::sim
