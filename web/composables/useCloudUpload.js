// The form that uploads what is on hand (the vehicle's parameters, the INAV command-line output, the
// mission being edited) as a new record in the account: the file first, then the record naming its
// address. A fresh form with a dated title on every opening, one submission at a time, the upload's
// percentage, and a failure told in the form.
//
//   const upload = useCloudUpload({ isOpen: () => props.modelValue, emit, defaultTitle, check, buildFile,
//     uploadFile, createRecord, texts: { needTitle, noUrl, done, failed } })
//   upload.title, upload.description, upload.problem, upload.error, upload.progress, upload.submitting
import { computed, ref, watch } from 'vue'
import { useDialog } from '../components/useDialog.js'
import { dateStamp } from '../services/format.js'

// check(): what else keeps the form from being sent ('' when nothing does); the title is checked after it.
// uploadFile(file, onPercent) resolves with the stored file's address; createRecord(address, fields).
export function useCloudUpload({ isOpen, emit, defaultTitle, check, buildFile, uploadFile, createRecord, texts, onOpen }) {
  const { alert } = useDialog()
  const title = ref('')
  const description = ref('')
  const error = ref('')
  const progress = ref(-1)
  const submitting = ref(false)
  const problem = computed(() => check() || (title.value.trim() ? '' : texts.needTitle()))

  watch(isOpen, (open) => {
    if (!open) return
    title.value = defaultTitle(dateStamp())
    description.value = ''
    error.value = ''
    progress.value = -1
    submitting.value = false
    onOpen?.()
  }, { immediate: true })

  function close() {
    if (!submitting.value) emit('update:modelValue', false)
  }

  async function submit() {
    if (submitting.value) return
    error.value = problem.value
    if (error.value) return
    submitting.value = true
    try {
      const file = await buildFile()
      if (!file) throw new Error('no file')
      progress.value = 0
      const address = await uploadFile(file, (percent) => { progress.value = percent })
      if (!address) throw new Error(texts.noUrl())
      await createRecord(address, { title: title.value.trim(), description: description.value.trim() || undefined })
      submitting.value = false
      emit('update:modelValue', false)
      emit('submitted')
      alert(texts.done())
    } catch (e) {
      error.value = texts.failed(e)
    } finally {
      submitting.value = false
      progress.value = -1
    }
  }

  return { title, description, problem, error, progress, submitting, close, submit }
}
