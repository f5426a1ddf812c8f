// The compiled part of the faster JSON parser (`read_events_quickly`), built into the program
// once, here.
#include <boost/json/src.hpp>
