/* Test kernel: linux/device.h: device classes and device nodes. */
#ifndef TP_LINUX_DEVICE_H
#define TP_LINUX_DEVICE_H
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/types.h>

/* Pointer values in the top 4095 bytes of the address space stand for errors, so one return value
   carries either an object or a negative errno: ERR_PTR(-12) passes IS_ERR and PTR_ERR gives -12
   back. NULL does not pass. */
#define MAX_ERRNO 4095
#define IS_ERR(ptr) ((unsigned long)(const void *)(ptr) >= (unsigned long)-MAX_ERRNO)
#define PTR_ERR(ptr) ((long)(ptr))
#define ERR_PTR(error) ((void *)(long)(error))

struct class;
struct device;

struct class *class_create(struct module *owner, const char *name);
void class_destroy(struct class *cls);
struct device *device_create(struct class *cls, struct device *parent, dev_t devt,
			     void *drvdata, const char *fmt, ...)
	__attribute__((format(printf, 5, 6)));
void device_destroy(struct class *cls, dev_t devt);
#endif
