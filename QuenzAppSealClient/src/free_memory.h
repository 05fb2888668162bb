// Gives the heap's free memory back to the system. Rendering a page of a
// large image document leaves tens of megabytes of freed decoding buffers
// in the allocator, and letting go of a document a copy of its size; the
// client calls this after each, so its resident memory follows what it
// holds.
#ifndef QUENZ_APP_SEAL_CLIENT_FREE_MEMORY_H
#define QUENZ_APP_SEAL_CLIENT_FREE_MEMORY_H

void give_back_free_memory();

#endif
