/*
 * Copies a board's id and name into a plain value.
 */
#include "App/Intents/PinboardEntity.h"

#include "Kit/Model/Pinboard.h"

PinboardEntity PinboardEntity::make(const Pinboard &board)
{
    return {board.id(), board.name};
}
