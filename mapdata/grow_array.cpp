// The growable array: its capacity rules for the fill setting, in integers
// that give what the real-valued rules give.
#include "mapdata/mapdata.h"

#include "runtime/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The capacity rules in integers for the fill setting of 60. In reals, growth
// is trunc((count + 1) / (0.005 * 60 + 0.5)) and a removal shrinks when
// 0.01 * 60 > count / capacity; with 64-bit intermediates the divisor comes out
// a hair above 0.8 and the threshold a hair above 0.6, so exact quotients fall
// one short and fills of exactly 0.6 shrink. Every array uses 60; nothing
// changes it.
// Growth stops at the largest count an array can hold rather than wrap.
static int32_t grown_capacity(int32_t count)
{
    return int32_t(std::min<int64_t>(INT32_MAX, (5 * (int64_t(count) + 1) - 1) / 4));
}
static bool wants_shrink(int32_t count, int32_t capacity) { return 5 * int64_t(count) <= 3 * int64_t(capacity); }
static int32_t shrunk_capacity(int32_t count, int32_t min_capacity)
{
    return count == 0 ? min_capacity : max_int(min_capacity, int32_t((5 * int64_t(count) - 1) / 4));
}

static void publish(GrowArray *array)
{
    if (array->attached_slot)
        std::memcpy(array->attached_slot, &array->data, sizeof array->data);
}

static void reallocate(GrowArray *array, int32_t capacity)
{
    uint8_t *data = static_cast<uint8_t *>(heap_alloc(size_t(capacity) * size_t(array->element_size)));
    std::memcpy(data, array->data, size_t(array->count) * size_t(array->element_size));
    std::free(array->data);
    array->data = data;
    array->capacity = capacity;
    publish(array);
}

GrowArray grow_array_create(int32_t element_size)
{
    GrowArray array{};
    array.data = static_cast<uint8_t *>(heap_alloc(size_t(element_size)));
    array.attached_slot = nullptr;
    array.count = 0;
    array.capacity = 1;
    array.min_capacity = 1;
    array.element_size = element_size;
    array.shrink_percent = 60;
    return array;
}

int32_t grow_array_add(GrowArray *array, const void *element)
{
    if (array->count >= array->capacity)
        reallocate(array, grown_capacity(array->count));
    std::memcpy(array->data + size_t(array->count) * size_t(array->element_size), element, size_t(array->element_size));
    return array->count++;
}

int32_t grow_array_find(const GrowArray *array, const void *key)
{
    for (int32_t i = array->count - 1; i >= 0; --i)
        if (std::memcmp(array->data + size_t(i) * size_t(array->element_size), key, size_t(array->element_size)) == 0)
            return i;
    return -1;
}

void grow_array_remove(GrowArray *array, int32_t index)
{
    const int32_t n = array->count - 1;
    if (index < 0 || index > n)
        return;
    const size_t size = size_t(array->element_size);
    if (index < n)
        std::memcpy(array->data + size_t(index) * size, array->data + size_t(n) * size, size);
    array->count = n;
    if (wants_shrink(n, array->capacity) && array->capacity > array->min_capacity)
        reallocate(array, shrunk_capacity(n, array->min_capacity));
}

int32_t grow_array_capacity_for(int32_t count)
{
    int32_t capacity = 1;
    while (capacity < count)
        capacity = grown_capacity(capacity);
    return capacity;
}

void grow_array_reserve(GrowArray *array, int32_t count)
{
    const int32_t capacity = grow_array_capacity_for(count);
    if (capacity > array->capacity)
        reallocate(array, capacity);
}

void grow_array_settle(GrowArray *array)
{
    const int32_t capacity = grow_array_capacity_for(array->count);
    if (capacity < array->capacity)
        reallocate(array, capacity);
}

void grow_array_attach(GrowArray *array, void *slot_address)
{
    array->attached_slot = slot_address;
    publish(array);
}

void grow_array_reset(GrowArray *array)
{
    std::free(array->data);
    array->count = 0;
    array->capacity = array->min_capacity;
    array->data = static_cast<uint8_t *>(heap_alloc(size_t(array->min_capacity) * size_t(array->element_size)));
    publish(array);
}

void grow_array_release(GrowArray *array)
{
    if (array->attached_slot) {
        void *none = nullptr;
        std::memcpy(array->attached_slot, &none, sizeof none);
    }
    std::free(array->data);
    array->data = nullptr;
}
