/*
 * device_class.c: device classes and device nodes of the test kernel, in C because the
 * kernel's name for a class is a keyword in C++. A node is registered by name with the
 * device number it opens; destroying the device removes the node.
 */
#include <stdarg.h>
#include <stdio.h>
#include <linux/device.h>
#include <linux/errno.h>

/* From the C library; its stdlib.h would bring its own dev_t. */
void *calloc(size_t count, size_t size);
void free(void *block);

struct class {
	const char *name;
};

struct device {
	dev_t devt;
	char name[64];
};

/* Devices by number, for device_destroy; load and unload run one at a time. */
#define DEVICE_SLOTS 16
static struct device *devices[DEVICE_SLOTS];

struct class *class_create(struct module *owner, const char *name)
{
	struct class *cls;

	(void)owner;
	if (tp_fault_hit(TP_FAULT_CLASS_CREATE))
		return ERR_PTR(-ENOMEM);
	cls = calloc(1, sizeof(*cls));
	if (!cls)
		return ERR_PTR(-ENOMEM);
	cls->name = name;
	tp_class_count(1);
	return cls;
}

void class_destroy(struct class *cls)
{
	if (!cls || IS_ERR(cls))
		return;
	tp_class_count(-1);
	free(cls);
}

struct device *device_create(struct class *cls, struct device *parent, dev_t devt,
			     void *drvdata, const char *fmt, ...)
{
	struct device *device;
	va_list args;
	int slot;
	int err;

	(void)cls;
	(void)parent;
	(void)drvdata;
	if (tp_fault_hit(TP_FAULT_DEVICE_CREATE))
		return ERR_PTR(-ENOMEM);
	for (slot = 0; slot < DEVICE_SLOTS && devices[slot]; slot++)
		;
	if (slot == DEVICE_SLOTS)
		return ERR_PTR(-ENOMEM);
	device = calloc(1, sizeof(*device));
	if (!device)
		return ERR_PTR(-ENOMEM);
	device->devt = devt;
	va_start(args, fmt);
	vsnprintf(device->name, sizeof(device->name), fmt, args);
	va_end(args);
	err = tp_node_add(device->name, devt);
	if (err) {
		free(device);
		return ERR_PTR(err);
	}
	devices[slot] = device;
	return device;
}

void device_destroy(struct class *cls, dev_t devt)
{
	int slot;

	(void)cls;
	tp_node_remove(devt);
	for (slot = 0; slot < DEVICE_SLOTS; slot++) {
		if (devices[slot] && devices[slot]->devt == devt) {
			free(devices[slot]);
			devices[slot] = NULL;
		}
	}
}
