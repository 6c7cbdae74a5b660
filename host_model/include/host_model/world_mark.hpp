#pragma once
// A mark of the world and the rollback to it. A program that plays many short lives in one
// world (the fuzz target of the mod's Lua functions) builds the game once, marks the world, and
// after every life brings the world back to the mark instead of resetting and building it again.
//
// Threads: game thread only, like the world (model.hpp).

namespace host_model {

// Remembers the world as it is now, replacing an earlier mark: the objects made so far with
// their flags, class, outer and name, the chains of their fields and functions, the class default
// objects, the functions' flags and entries, the values of plain instances (class default
// objects, say), the properties' links, the path table, the object array's slots and free
// slots, and the counters (serial numbers, callback and post-hook ids, struct-value ids), the
// tick work, the output lines, the call journal's switch, the refusals and the game-thread
// override. reset_world forgets the mark.
// Throws std::logic_error while a call is dispatched or a struct value is lent, and when a host
// callback or an instance post-hook is registered (the rollback removes every one).
void mark_world();

// True while a mark exists: mark_world ran since the last reset_world.
bool world_marked();

// Brings the world back to the mark. Every host callback and instance post-hook is removed;
// every object made since the mark is destroyed and its memory released, and so are the
// properties made since; objects of the mark destroyed since live again; every object of the
// mark gets back what mark_world remembered (fields and functions added to its chains or taken
// out of them since are unlinked or linked again, a class default object made since is
// forgotten, a plain instance's values are what they were); the path table, the object array
// and every counter are as they were, so that the objects made next get the indices, serial
// numbers and ids they got after the mark. The call journal and the dead calls are cleared,
// output lines sent since are dropped, lent struct values are forgotten. Names interned since
// stay in the name table.
// Nothing outside the world may hold an object made since the mark (Lua states holding them
// must be closed first). Throws std::logic_error without a mark or while a call is dispatched.
void rollback_world();

}  // namespace host_model
